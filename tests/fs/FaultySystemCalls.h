#pragma once
// Fault injection for the file layer: while an object of this class lives,
// the layer's system calls go through it. It counts every call and can make
// any of them fail with a chosen error (at the Nth call or from then on),
// write short, refuse every change inside one folder, or fail the reading
// of one folder's listing after some entries.
#include <sys/types.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SystemCalls.h"

namespace fs_testing {

enum class Call {
    Open, Openat, Close, Fstat, Fstatat,
    Opendir, Readdir, Closedir, Dirfd,
    Mkdir, CopyFileRange, Read, Write, Fchmod, Futimens,
    Linkat, Renameat, Renameat2, Unlinkat,
    kCount
};

const char* CallName(Call call);

class FaultySystemCalls {
public:
    FaultySystemCalls();
    ~FaultySystemCalls();
    FaultySystemCalls(const FaultySystemCalls&) = delete;
    FaultySystemCalls& operator=(const FaultySystemCalls&) = delete;

    // The nth call of that kind from now on (1 = the next) fails with error.
    void FailNth(Call call, int nth, int error);
    // Every call of that kind fails with error.
    void FailAlways(Call call, int error);
    // O_TMPFILE is refused as by a file system without it (not counted).
    void WithoutTmpfile() { m_bNoTmpfile = true; }
    // Every write writes at most this many bytes.
    void ShortWrites(std::size_t maxBytes) { m_nMaxWrite = maxBytes; }
    // Every call that would create, replace or remove an entry directly in
    // this folder fails with EACCES (what a read-only folder does for anyone
    // but root).
    void RefuseChangesIn(const std::string& folder);
    // The listing of this folder (by its path as opened) fails with error
    // at its nth read.
    void FailListingRead(const std::string& folder, int nth, int error);
    // Called before fchmod, with the file descriptor it is given.
    void BeforeFchmod(std::function<void(int)> hook) { m_beforeFchmod = std::move(hook); }

    int Count(Call call) const { return m_counts[static_cast<std::size_t>(call)]; }
    // How many calls failed by injection (refused changes included).
    int Injected() const { return m_nInjected; }
    // Calls that create, write, replace or remove something.
    int ChangingCalls() const;

    // Used by the interposed functions.
    int Decide(Call call);
    bool RefusesChangeAt(int dirFd);
    bool RefusesChangeOfPath(const char* path);
    int ListingReadFailure(DIR* dir);
    void NoteOpenedListing(DIR* dir, const char* path);
    void NoteClosedListing(DIR* dir);

    bool m_bNoTmpfile = false;
    std::size_t m_nMaxWrite = 0;
    std::function<void(int)> m_beforeFchmod;

private:
    struct Rule {
        Call call;
        int at;      // counted call number at which it fires; 0: every call
        int error;
    };
    struct ListingFault {
        std::string folder;
        int nth;
        int error;
        DIR* dir = nullptr;
        int reads = 0;
    };

    std::array<int, static_cast<std::size_t>(Call::kCount)> m_counts{};
    std::vector<Rule> m_rules;
    std::vector<ListingFault> m_listingFaults;
    std::optional<std::pair<dev_t, ino_t>> m_refusedFolder;
    int m_nInjected = 0;
    platform::posix::SystemCalls m_calls;
    std::optional<platform::posix::ScopedSystemCalls> m_scope;
};

} // namespace fs_testing
