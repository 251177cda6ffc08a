#pragma once
// Puts one hook in front of every system call of the file layer, for as long
// as the object lives. The hook sees each call (which call, the path or
// descriptor it is given, and which source file is being copied) before the
// real call runs; it can fail the call with an error number, make a read or
// write shorter, or change the file system right then (remove or grow a file
// between its listing and its copy). It sees one call at a time, from
// whichever thread makes it: the file layer makes status calls on worker
// threads too.
#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SystemCalls.h"

namespace fault_testing {

// One for each call of the file layer's table, in its order.
enum class Call {
#define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) Name,
#include "SystemCallList.h"
};

// The C library's name of the call.
const char* CallName(Call call);

struct CallSite {
    Call call{};
    // The path the call names (for linkat and the renames, the new one; for
    // readdir and closedir, the folder as it was opened), or empty.
    std::string path{};
    // The descriptor it works on (for linkat and the renames, the new
    // folder's), or -1.
    int fd = -1;
    int fromFd = -1;      // linkat and the renames: the old folder's descriptor
    int flags = 0;        // open and openat flags, renameat2 flags, flock operation
    mode_t mode = 0;      // open, openat, mkdir, fchmod mode
    // Bytes asked for by read, write and copy_file_range; the hook may
    // lower it.
    std::size_t* count = nullptr;
    // readdir: the how-manyth read of this listing since it was opened, from 1.
    int nthInListing = 0;
    // The last component of the source file whose copy is under way (set
    // when the copy opens its source), empty outside a copy.
    std::string copying{};
    // The how-manyth call of this kind within that copy, from 1.
    int nthInCopy = 0;
    // The copy itself, the same for all its calls on any thread, another
    // for each copy.
    std::uint64_t copyId = 0;
};

// Returns 0 to let the real call run, or the error number it fails with.
using Hook = std::function<int(CallSite&)>;

class SeamHooks {
public:
    explicit SeamHooks(Hook hook);
    ~SeamHooks();
    SeamHooks(const SeamHooks&) = delete;
    SeamHooks& operator=(const SeamHooks&) = delete;

    // The names readdir returned for each folder, in order.
    const std::map<std::string, std::vector<std::string>>& NamesRead() const { return m_namesRead; }
    // How many calls the hook failed.
    int Failed() const { return m_nFailed; }

    // Used by the interposed functions.
    int Enter(CallSite& site);
    // The descriptor an open of a copy's source returned.
    void NoteOpened(int fd);
    void NoteListing(DIR* dir, const char* path);
    std::string ListingPath(DIR* dir) const;
    int NoteRead(DIR* dir);
    void NoteName(DIR* dir, const char* name);
    void EndListing(DIR* dir);

private:
    struct Listing {
        std::string path;
        int reads = 0;
    };

    Hook m_hook;
    mutable std::recursive_mutex m_mutex;
    std::map<DIR*, Listing> m_listings;
    std::map<std::string, std::vector<std::string>> m_namesRead;
    // A copy under way: its source's name and its calls so far. A copy may
    // be begun on one thread (written ahead by a worker) and finished on
    // another (the walk's): the source's descriptor says whose it is.
    struct Copy {
        std::string name;
        std::uint64_t id;
        std::map<Call, int> calls;
    };
    std::uint64_t m_nCopies = 0;
    std::map<std::thread::id, std::shared_ptr<Copy>> m_copyOfThread;
    std::map<int, std::shared_ptr<Copy>> m_copyOfFd;
    std::thread::id m_walkThread;
    int m_nFailed = 0;
    platform::linux_os::SystemCalls m_calls;
    std::optional<platform::linux_os::ScopedSystemCalls> m_scope;
};

// The real system calls, for hooks that change the file system themselves.
const platform::linux_os::SystemCalls& Real();

} // namespace fault_testing
