#pragma once
// The common faults, ready-made on top of one SeamHooks: while an object of
// this class lives, it counts every call of the file layer and can make any
// of them fail with a chosen error (at the Nth call or from then on), write
// short, refuse every change inside one folder, or fail the reading of one
// folder's listing after some entries. Faults can also be aimed at the copy
// of one file while a whole tree is mirrored: a call of that copy fails, or
// moves fewer bytes than it was asked to.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SeamHooks.h"

namespace fault_testing {

class FaultySystemCalls {
public:
    FaultySystemCalls();

    // The nth call of that kind from now on (1 = the next) fails with error.
    void FailNth(Call call, int nth, int error);
    // Every call of that kind fails with error.
    void FailAlways(Call call, int error);
    // O_TMPFILE is refused as by a file system without it (not counted).
    void WithoutTmpfile() { m_bNoTmpfile = true; }
    // copy_file_range is refused with EXDEV, as between two file systems
    // (not counted).
    void WithoutCopyRange() { m_bNoCopyRange = true; }
    // Every write writes at most this many bytes.
    void ShortWrites(std::size_t maxBytes) { m_nMaxWrite = maxBytes; }
    // Every call that would create, replace or remove an entry directly in
    // this folder fails with EACCES (what a read-only folder does for anyone
    // but root).
    void RefuseChangesIn(const std::string& folder);
    // The listing of this folder (by its path as opened) fails with error
    // at its nth read.
    void FailListingRead(const std::string& folder, int nth, int error);
    // Within each copy of the source file of that name (the last component
    // of its path), the nth call of that kind (0: every one) fails with
    // error. A copy's calls are counted from the opening of its source, as
    // Count() counts them.
    void FailInCopy(const std::string& file, Call call, int nth, int error);
    // Likewise, the nth read, write or copy_file_range of such a copy (0:
    // every one) moves at most maxBytes; 0 makes it move nothing.
    void LimitInCopy(const std::string& file, Call call, int nth, std::size_t maxBytes);
    // Called before fchmod, with the file descriptor it is given.
    void BeforeFchmod(std::function<void(int)> hook) { m_beforeFchmod = std::move(hook); }

    int Count(Call call) const;
    // How many calls failed by injection (refused changes included).
    int Injected() const { return m_nInjected; }
    // How many calls were made to move fewer bytes than they were asked to.
    int Shortened() const { return m_nShortened; }
    // Calls that create, write, replace or remove something.
    int ChangingCalls() const;

private:
    struct Rule {
        Call call;
        int at; // counted call number at which it fires; 0: every call
        int error;
    };
    struct CopyRule {
        std::string file;
        Call call;
        int nth; // within the copy; 0: every call
        int error; // 0: the call runs, limited to maxBytes
        std::size_t maxBytes;
    };
    struct ListingFault {
        std::string folder;
        int nth;
        int error;
    };

    int Decide(CallSite& site);
    int DecideInCopy(CallSite& site, int nthInCopy);
    void Limit(CallSite& site, std::size_t maxBytes);
    int Injecting(int error);
    bool RefusesChange(const CallSite& site) const;
    bool IsRefusedFolder(int dirFd) const;
    bool IsRefusedParentOf(const std::string& path) const;

    bool m_bNoTmpfile = false;
    bool m_bNoCopyRange = false;
    std::size_t m_nMaxWrite = 0;
    std::function<void(int)> m_beforeFchmod;
    std::map<Call, int> m_counts;
    std::vector<Rule> m_rules;
    std::vector<CopyRule> m_copyRules;
    std::map<std::pair<std::uint64_t, Call>, int> m_countsInCopy;
    std::vector<ListingFault> m_listingFaults;
    std::optional<std::pair<dev_t, ino_t>> m_refusedFolder;
    int m_nInjected = 0;
    int m_nShortened = 0;
    // Last, so that the calls are back to normal before the rest goes.
    SeamHooks m_hooks;
};

} // namespace fault_testing
