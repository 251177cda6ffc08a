// The walk with the file statuses taken ahead on worker threads against the
// walk that makes every call itself: over the same trees, every event the
// walk shows or does comes in the same order, and it leaves the same target.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CaseNames.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatPool.h"
#include "StatPrefetchSettings.h"
#include "StatusTexts.h"
#include "SystemCalls.h"
#include "TempTree.h"
#include "TemporaryFile.h"
#include "TreeSnapshot.h"
#include "WalkState.h"

namespace {

using fault_testing::Call;
using fault_testing::CallSite;
using fault_testing::SeamHooks;
using platform::linux_os::ScopedStatPrefetchSettings;
using platform::linux_os::StatPrefetchSettings;
using testing_support::Recording;
using testing_support::ScopedRecordingBackend;
using testing_support::TempTree;
using testing_support::PrintTo;
namespace fs = std::filesystem;

constexpr std::int64_t kOld = 1600000000;
constexpr std::int64_t kNew = 1700000000;

// A folder of files: up to date in the target, older there (copied), or
// missing there (copied), by their number; or all up to date.
void Files(const TempTree& tree, const std::string& folder, int count, bool bAllUpToDate = false)
{
    tree.Dir("src/" + folder);
    tree.Dir("dst/" + folder);
    for (int i = 0; i < count; ++i) {
        const std::string name = folder + "/f" + std::to_string(i);
        tree.File("src/" + name, "v2 " + name, kNew);
        if (i % 97 == 0 && !bAllUpToDate)
            continue;
        const bool bStale = i % 41 == 0 && !bAllUpToDate;
        tree.File("dst/" + name, bStale ? "v1" : "v2 " + name, bStale ? kOld : kNew);
    }
}

// A file that a killed copy left under a temporary name: the name says the
// file's own inode, and nobody holds its lock.
void Abandoned(const TempTree& tree, const std::string& folder, const std::string& stem)
{
    const std::string first = folder + "/being-named";
    tree.File(first, "half a copy");
    struct stat st {};
    ASSERT_EQ(::stat((tree / first).c_str(), &st), 0);
    fs::rename(tree / first, tree / (folder + "/" + platform::linux_os::TemporaryNameFor(stem, st.st_ino, 0)));
}

// Every path below a folder, "/" after folders, "->" after links, and the
// contents and time of files.
const testing_support::SnapshotOptions kTargetView{
    .folderMarks = true, .contents = true, .seconds = true, .links = testing_support::Links::Shown};

// The thread that walks, for the hooks of the cases.
std::thread::id g_walkThread;

struct TreeCase {
    const char* name;
    // Builds the tree under src/ and dst/.
    std::function<void(const TempTree&)> build;
    // The hook in front of the system calls during the walk: the faults and
    // the changes of the source under the walk (0: the call runs).
    std::function<int(const TempTree&, CallSite&)> hook;
};

// The folder a descriptor is open on.
fs::path FolderOf(int fd)
{
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
}

// What one walk showed and did, in order: the dialog's events, each folder it
// created and each name it put in place in the target, then what the target
// holds.
struct WalkRecord {
    std::vector<std::string> events;
    std::set<std::string> target;
    int callsOfOtherThreads = 0;
    // Of those, the statuses of names in a listed folder.
    int statusesOfOtherThreads = 0;
    // Copies the walk took written ahead.
    std::uint64_t copiesAhead = 0;
};

WalkRecord Walk(const TreeCase& c, const TempTree& tree, bool prefetch)
{
    StatPrefetchSettings settings;
    settings.nWorkers = prefetch ? 3 : 0;
    settings.nStartAfter = 0;
    const ScopedStatPrefetchSettings scope(settings);

    auto rec = std::make_shared<Recording>();
    std::atomic<int> others{0};
    std::atomic<int> otherStatuses{0};
    const std::thread::id walkThread = std::this_thread::get_id();
    g_walkThread = walkThread;
    const std::string root = tree.Root().string();
    {
        const ScopedRecordingBackend guard(rec);
        CMeronvalSyncDlg dlg("", "", "", "", "");
        rec->firstPaint = [&] {
            SeamHooks hooks([&](CallSite& site) {
                if (std::this_thread::get_id() != walkThread) {
                    ++others;
                    if (site.call == Call::Fstatat && site.fd >= 0)
                        ++otherStatuses;
                } else if (site.call == Call::Mkdir) {
                    rec->events.push_back("mkdir:" + fs::relative(site.path, root).string());
                } else if ((site.call == Call::Linkat || site.call == Call::Renameat ||
                            site.call == Call::Renameat2) &&
                           !site.path.empty() && site.path.front() != '.') {
                    // A name put in place in the target, whichever thread
                    // wrote the file.
                    rec->events.push_back("put:" + fs::relative(FolderOf(site.fd) / site.path, root).string());
                } else if (site.call == Call::Unlinkat && site.path.find(".AbCdEf.") != std::string::npos) {
                    // The inode in the name is the tree's own.
                    rec->events.push_back("remove:" + site.path.substr(0, site.path.find(".AbCdEf.")));
                }
                return c.hook ? c.hook(tree, site) : 0;
            });
            dlg.MirrorTree(tree / "src", tree / "dst");
        };
        dlg.DoModal();
    }
    // The paths are the same below each tree's root.
    for (std::string& event : rec->events) {
        for (std::size_t at = event.find(root); at != std::string::npos; at = event.find(root))
            event.replace(at, root.size(), "<root>");
    }
    return {rec->events, testing_support::TreeSnapshot(tree / "dst", kTargetView), others.load(), otherStatuses.load(),
            platform::linux_os::WalkState::OfThisThread().lastFigures.copiesTakenAhead};
}

// A second walk over what the first one left, without faults.
std::vector<std::string> WalkAgain(const TempTree& tree, bool prefetch)
{
    const TreeCase plain{"again", {}, {}};
    return Walk(plain, tree, prefetch).events;
}

// Whether a worker takes a call depends on the scheduler: one that is not
// run before the walk reaches an entry leaves that entry to the walk. On a
// loaded machine a walk may pass without any, so a few walks on fresh trees
// give the workers their chance; the checks are made on the walk they took
// part in (tookPart), which is left in tree.
WalkRecord WalkWithWorkers(const TreeCase& c, std::unique_ptr<TempTree>& tree,
                           const std::function<bool(const WalkRecord&)>& tookPart)
{
    WalkRecord record;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || !tookPart(record)); ++attempt) {
        tree = std::make_unique<TempTree>();
        c.build(*tree);
        record = Walk(c, *tree, true);
    }
    return record;
}

bool WorkersMadeCalls(const WalkRecord& record)
{
    return record.callsOfOtherThreads > 0;
}

bool Named(const CallSite& site, const TempTree& tree, const std::string& rel)
{
    return site.path == tree / rel;
}

const TreeCase kTrees[] = {
    {"up_to_date_stale_missing_lib_and_a_cycle",
     [](const TempTree& t) {
         Files(t, "many", 700);
         Files(t, "a", 150);
         Files(t, "a/b", 150);
         Files(t, "Lib", 20);
         Files(t, "Lib/inner", 20);
         t.Dir("src/loop");
         fs::create_directory_symlink("..", t.Root() / "src/loop/back");
     },
     {}},
    {"the_source_changes_under_the_walk",
     [](const TempTree& t) {
         Files(t, "many", 700);
         Files(t, "other", 200);
     },
     // When the first stale file's copy starts, files of the same folder and
     // of another one get a newer time, and one is removed, through the
     // system-call table as anything the process does. (A change that
     // another process makes is not seen by a status taken before it, as it
     // is not by the walk that makes every call itself a moment earlier.)
     [](const TempTree& t, CallSite& site) {
         if (site.call == Call::Open && (site.flags & O_PATH) == 0 && Named(site, t, "src/many/f41")) {
             const auto& calls = platform::linux_os::DefaultSystemCalls();
             const timespec times[2] = {{kNew + 3600, 0}, {kNew + 3600, 0}};
             for (const char* rel : {"src/many/f100", "src/many/f500", "src/other/f7"}) {
                 const int fd = calls.open((t / rel).c_str(), O_WRONLY | O_CLOEXEC, 0);
                 EXPECT_GE(fd, 0) << rel;
                 calls.futimens(fd, times);
                 calls.close(fd);
             }
             calls.unlinkat(AT_FDCWD, (t / "src/many/f600").c_str(), 0);
         }
         return 0;
     }},
    {"type_conflicts_and_failures",
     [](const TempTree& t) {
         Files(t, "many", 500);
         t.File("src/fileVsDir", "x", kNew);
         t.Dir("dst/fileVsDir");
         t.Dir("src/dirVsFile");
         t.File("src/dirVsFile/x", "x", kNew);
         t.File("dst/dirVsFile", "x", kNew);
         fs::create_symlink("nowhere", t.Root() / "src/dangling");
     },
     // Statuses that fail (of a name, in the source and in the target), a copy
    // refused.
     [](const TempTree& t, CallSite& site) {
         if (site.call == Call::Fstatat && (site.path == "f250" || site.path == "f300"))
             return EIO;
         if (site.call == Call::Open && Named(site, t, "src/many/f410"))
             return EACCES;
         return 0;
     }},
    // Links to files the walk rewrites, in the target and from the source:
    // what a link leads to is seen as the walk's own call would see it, old
    // before that file's copy and new after it, while the statuses of
    // everything else outlive the copies.
    {"links_to_files_the_walk_rewrites",
     [](const TempTree& t) {
         Files(t, "many", 700);
         for (int k = 1; k <= 16; ++k) {
             const std::string stale = "f" + std::to_string(41 * k); // older in the target: copied
             const std::string now = "v2 many/" + stale;
             fs::create_symlink(stale, t.Root() / ("dst/many/alias" + std::to_string(k)));
             t.File("src/many/alias" + std::to_string(k), now, kNew);
             fs::create_symlink(t.Root() / ("dst/many/" + stale), t.Root() / ("src/many/back" + std::to_string(k)));
             t.File("dst/many/back" + std::to_string(k), now, kNew);
         }
     },
     {}},
    // Hard links in the target to files the walk replaces, and from the
    // source: a replaced file gets a new inode, the old one keeps what its
    // other names show.
    {"hard_links_to_files_the_walk_rewrites",
     [](const TempTree& t) {
         Files(t, "many", 700);
         for (int k = 1; k <= 16; ++k) {
             const std::string stale = "many/f" + std::to_string(41 * k); // older in the target: copied
             fs::create_hard_link(t.Root() / ("dst/" + stale), t.Root() / ("dst/many/hard" + std::to_string(k)));
             t.File("src/many/hard" + std::to_string(k), "v1", kOld);
             fs::create_hard_link(t.Root() / ("dst/" + stale), t.Root() / ("src/many/back" + std::to_string(k)));
             t.File("dst/many/back" + std::to_string(k), "v1", kOld);
         }
     },
     {}},
    // Removed where the walk enters their folders; a name of the same form
    // that says another file's inode is someone's own and stays. Up to date
    // otherwise, so that the folders read ahead are read before anything
    // changes.
    {"what_killed_copies_left_in_the_target",
     [](const TempTree& t) {
         Files(t, "many", 400, true);
         Files(t, "other", 300, true);
         Files(t, "other/deeper", 100, true);
         Abandoned(t, "dst/many", "f3");
         Abandoned(t, "dst/other", "f9");
         Abandoned(t, "dst/other/deeper", "f1");
         t.File("dst/other/.f5.AbCdEf.1.0", "mine", kNew);
     },
     {}},
    // Descriptors run short: no folder opens on the workers, and one target
    // folder opens nowhere (it is probed by whole paths, and not swept, as by
    // the walk that makes every call itself). What killed copies left
    // elsewhere still goes.
    {"descriptors_run_short",
     [](const TempTree& t) {
         Files(t, "many", 400);
         Files(t, "other", 300);
         Files(t, "other/deeper", 100);
         Abandoned(t, "dst/many", "f3");
         Abandoned(t, "dst/other/deeper", "f1");
     },
     [](const TempTree& t, CallSite& site) {
         if (site.call != Call::Opendir)
             return 0;
         return std::this_thread::get_id() != g_walkThread || Named(site, t, "dst/other") ? EMFILE : 0;
     }},
    {"a_listing_that_breaks_off",
     [](const TempTree& t) {
         Files(t, "many", 300);
         Files(t, "broken", 300);
     },
     [](const TempTree& t, CallSite& site) {
         return site.call == Call::Readdir && Named(site, t, "src/broken") && site.nthInListing == 120 ? EIO : 0;
     }},
};

class StatPrefetchTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(StatPrefetchTest, TheWalkShowsAndDoesTheSameInTheSameOrder)
{
    const TreeCase& c = GetParam();
    TempTree serialTree;
    c.build(serialTree);
    const WalkRecord serial = Walk(c, serialTree, false);

    std::unique_ptr<TempTree> prefetchTree;
    const WalkRecord prefetched = WalkWithWorkers(c, prefetchTree, WorkersMadeCalls);
    // The walk's calls were taken ahead, and the walk did something.
    EXPECT_EQ(serial.callsOfOtherThreads, 0);
    EXPECT_GT(prefetched.callsOfOtherThreads, 0);
    EXPECT_GT(serial.events.size(), 40u);

    EXPECT_EQ(prefetched.events, serial.events);
    EXPECT_EQ(prefetched.target, serial.target);
    EXPECT_EQ(WalkAgain(*prefetchTree, true), WalkAgain(serialTree, false));
}

INSTANTIATE_TEST_SUITE_P(Trees, StatPrefetchTest, ::testing::ValuesIn(kTrees), testing_support::ByName());

// Copies written ahead on the workers and put in place by the walk: on a
// fresh tree, over older versions, with each step of a copy failing, and
// with sources and decisions changing after a copy was written ahead. The
// walk shows and does the same in the same order, and leaves the same tree,
// as the walk that makes every copy itself.
void StaleFiles(const TempTree& tree, const std::string& folder, int count, bool bInTarget)
{
    tree.Dir("src/" + folder);
    if (bInTarget)
        tree.Dir("dst/" + folder);
    for (int i = 0; i < count; ++i) {
        const std::string name = folder + "/f" + std::to_string(i);
        tree.File("src/" + name, "v2 " + name, kNew);
        if (bInTarget)
            tree.File("dst/" + name, "v1", kOld);
    }
}

// The names of a folder in the order its listing gives them.
std::vector<std::string> ListingOrder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// One step of one file's copy failing, wherever it is made.
TreeCase FailingInCopy(const char* name, Call call, int nth, int error)
{
    return {name, [](const TempTree& t) { StaleFiles(t, "many", 300, true); },
            [call, nth, error](const TempTree&, CallSite& site) {
                return site.copying == "f82" && site.call == call && site.nthInCopy == nth ? error : 0;
            }};
}

std::vector<TreeCase> CopyAheadTrees()
{
    std::vector<TreeCase> trees = {
        // A folder that cannot be made (a file has its name) and a file
        // large enough for the window to paint before its copy among them.
        {"a_fresh_tree",
         [](const TempTree& t) {
             StaleFiles(t, "many", 400, false);
             StaleFiles(t, "a", 200, false);
             StaleFiles(t, "a/b", 100, false);
             StaleFiles(t, "blocked", 50, false);
             t.File("src/many/large", std::string(900 * 1024, 'x'), kNew);
             t.File("dst/blocked", "a file where a folder goes", kOld);
         },
         {}},
        // When the walk puts a name in place a few names before a file in
        // the listing's order, that file's source is changed through the
        // table, the next one's by hand (as another process would, not
        // counted), and the target of the one after gets the new version:
        // their copies, possibly written ahead by then, are the walk's own
        // copies of what is there when it gets to them, or none.
        {"sources_and_decisions_changed_after_the_copies_were_written",
         [](const TempTree& t) { StaleFiles(t, "many", 400, true); },
         [](const TempTree& t, CallSite& site) {
             static thread_local std::vector<std::string> order;
             if (std::this_thread::get_id() != g_walkThread ||
                 (site.call != Call::Linkat && site.call != Call::Renameat2))
                 return 0;
             if (order.empty() || !fs::exists(t / ("src/many/" + order.front())))
                 order = ListingOrder(t / "src/many");
             if (site.path != order[195])
                 return 0;
             const auto& calls = platform::linux_os::DefaultSystemCalls();
             const timespec later[2] = {{kNew + 3600, 0}, {kNew + 3600, 0}};
             const int fd = calls.open((t / ("src/many/" + order[200])).c_str(), O_WRONLY | O_CLOEXEC, 0);
             EXPECT_GE(fd, 0);
             calls.futimens(fd, later);
             calls.close(fd);
             const std::string outside = t / ("src/many/" + order[201]);
             const int raw = ::open(outside.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
             EXPECT_EQ(::write(raw, "changed by hand", 15), 15);
             ::futimens(raw, later);
             ::close(raw);
             const std::string now = "v2 many/" + order[202];
             const int same = calls.open((t / ("dst/many/" + order[202])).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
             EXPECT_EQ(calls.write(same, now.data(), now.size()), static_cast<ssize_t>(now.size()));
             const timespec current[2] = {{kNew, 0}, {kNew, 0}};
             calls.futimens(same, current);
             calls.close(same);
             return 0;
         }},
        // Without unnamed files the walk copies through named temporary
        // files, as it does without workers.
        {"a_file_system_without_unnamed_files", [](const TempTree& t) { StaleFiles(t, "many", 300, true); },
         [](const TempTree&, CallSite& site) {
             return site.call == Call::Openat && (site.flags & O_TMPFILE) == O_TMPFILE ? EOPNOTSUPP : 0;
         }},
        FailingInCopy("opening_the_source", Call::Open, 1, EACCES),
        FailingInCopy("the_sources_status", Call::Fstat, 1, EIO),
        FailingInCopy("opening_the_target_folder", Call::Open, 2, EMFILE),
        FailingInCopy("looking_at_the_target", Call::Fstatat, 1, EIO),
        FailingInCopy("creating_the_unnamed_file", Call::Openat, 1, ENOSPC),
        FailingInCopy("copying_the_data", Call::CopyFileRange, 1, EIO),
        FailingInCopy("setting_the_mode", Call::Fchmod, 1, EPERM),
        FailingInCopy("setting_the_time", Call::Futimens, 1, EPERM),
        FailingInCopy("locking_the_old_version", Call::Flock, 1, EIO),
        FailingInCopy("linking_under_a_temporary_name", Call::Linkat, 1, ENOSPC),
        FailingInCopy("closing_the_new_file", Call::Close, 1, EIO),
        FailingInCopy("exchanging_the_versions", Call::Renameat2, 1, EIO),
        FailingInCopy("removing_the_old_version", Call::Unlinkat, 1, EIO),
    };
    return trees;
}

class CopyAheadTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CopyAheadTest, TheWalkShowsAndDoesTheSameInTheSameOrder)
{
    const TreeCase& c = GetParam();
    TempTree serialTree;
    c.build(serialTree);
    const WalkRecord serial = Walk(c, serialTree, false);
    std::unique_ptr<TempTree> aheadTree;
    const WalkRecord ahead =
        WalkWithWorkers(c, aheadTree, [](const WalkRecord& record) { return record.copiesAhead > 0; });
    EXPECT_GT(serial.events.size(), 40u);
    if (c.name != std::string("a_file_system_without_unnamed_files")) {
        EXPECT_GT(ahead.copiesAhead, 0u);
    }
    EXPECT_EQ(ahead.events, serial.events);
    EXPECT_EQ(ahead.target, serial.target);
    EXPECT_EQ(WalkAgain(*aheadTree, true), WalkAgain(serialTree, false));
}

INSTANTIATE_TEST_SUITE_P(Trees, CopyAheadTest, ::testing::ValuesIn(CopyAheadTrees()), testing_support::ByName());

// A share answers each request over the network, so there the walk takes
// no statuses ahead (statuses spread over threads made a walk over sshfs
// slower), and so where the file system cannot be told either; but it lists
// the next folders ahead, a few at a time, each taken only if it was read
// whole and nothing changed since. The same trees as above, and a folder
// that someone else removes or changes after it may have been read ahead,
// just before the walk lists it.
TreeCase OnAShare(const TreeCase& c)
{
    TreeCase share = c;
    share.hook = [hook = c.hook](const TempTree& t, CallSite& site) {
        if (site.call == Call::Fstatfs)
            return ENOSYS;
        return hook ? hook(t, site) : 0;
    };
    return share;
}

// Whether the call is the walk's probe of that name in the target folder.
bool IsTargetProbeOf(const TempTree& t, const CallSite& site, const std::string& name)
{
    if (site.call != Call::Fstatat || site.path != name || site.fd < 0 || std::this_thread::get_id() != g_walkThread)
        return false;
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(site.fd), error) == t.Root() / "dst";
}

std::vector<TreeCase> ShareTrees()
{
    // The walk lists a folder's first subfolder right after it: a few more
    // folders give the workers something to read ahead in every tree.
    std::vector<TreeCase> trees;
    for (const TreeCase& c : kTrees) {
        trees.push_back({c.name,
                         [build = c.build](const TempTree& t) {
                             build(t);
                             for (const char* folder : {"more1", "more2", "more3"})
                                 Files(t, folder, 20, true);
                         },
                         c.hook});
    }
    trees.push_back({"a_folder_removed_before_the_walk_lists_it",
                     [](const TempTree& t) {
                         for (const char* folder : {"a", "b", "gone", "c", "d"})
                             Files(t, folder, 60, true);
                     },
                     [](const TempTree& t, CallSite& site) {
                         if (IsTargetProbeOf(t, site, "gone"))
                             fs::remove_all(t / "src/gone");
                         return 0;
                     }});
    // The walk's own copy into a folder of the source read ahead (a target
    // folder that is a link to it): that listing is read again.
    trees.push_back({"a_folder_the_walk_writes_into_through_a_link",
                     [](const TempTree& t) {
                         for (const char* folder : {"a", "b", "c", "d"})
                             Files(t, folder, 60);
                         t.File("src/a/only_in_a.dll", "a", kNew); // a new name in src/c
                         fs::remove_all(t.Root() / "dst/a");
                         fs::create_directory_symlink("../src/c", t.Root() / "dst/a");
                     },
                     {}});
    trees.push_back({"a_folder_changed_before_the_walk_lists_it",
                     [](const TempTree& t) {
                         for (const char* folder : {"a", "b", "changed", "c", "d"})
                             Files(t, folder, 60, true);
                     },
                     [](const TempTree& t, CallSite& site) {
                         if (IsTargetProbeOf(t, site, "changed")) {
                             // Of a fixed time, so that both trees' copies of it are alike.
                             std::ofstream(t / "src/changed/added") << "added";
                             t.SetTime("src/changed/added", kNew);
                         }
                         return 0;
                     }});
    return trees;
}

class ListingReadAheadTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ListingReadAheadTest, TheWalkShowsAndDoesTheSameInTheSameOrder)
{
    const TreeCase c = OnAShare(GetParam());
    TempTree serialTree;
    c.build(serialTree);
    const WalkRecord serial = Walk(c, serialTree, false);

    std::unique_ptr<TempTree> aheadTree;
    const WalkRecord ahead = WalkWithWorkers(c, aheadTree, WorkersMadeCalls);
    EXPECT_EQ(serial.callsOfOtherThreads, 0);
    EXPECT_GT(ahead.callsOfOtherThreads, 0);
    EXPECT_EQ(ahead.statusesOfOtherThreads, 0);
    EXPECT_GT(serial.events.size(), 40u);

    EXPECT_EQ(ahead.events, serial.events);
    EXPECT_EQ(ahead.target, serial.target);
    const TreeCase again = OnAShare({"again", {}, {}});
    EXPECT_EQ(Walk(again, *aheadTree, true).events, Walk(again, serialTree, false).events);
}

INSTANTIATE_TEST_SUITE_P(Trees, ListingReadAheadTest, ::testing::ValuesIn(ShareTrees()), testing_support::ByName());

// A machine may refuse the workers' threads (a limit on processes, no memory
// for a stack), all of them or some: the walk goes on with the workers it
// got, or with none, and does what the walk that makes every call does.
struct ThreadStartCase {
    const char* name;
    unsigned nFailingStart; // the first thread start that fails
    bool bPoolStarts;
};

const ThreadStartCase kThreadStarts[] = {
    {"no_worker_starts", 1, false},
    {"one_worker_starts", 2, true},
    {"two_workers_start", 3, true},
};

class ThreadStartTest : public ::testing::TestWithParam<ThreadStartCase> {};

TEST_P(ThreadStartTest, TheWalkGoesOnWithTheWorkersItGot)
{
    const ThreadStartCase& t = GetParam();
    const TreeCase c{"stale_and_missing", [](const TempTree& tree) {
                         Files(tree, "many", 700);
                         Files(tree, "a/b", 300);
                     },
                     {}};
    TempTree serialTree;
    c.build(serialTree);
    const WalkRecord serial = Walk(c, serialTree, false);

    const platform::linux_os::ScopedThreadStartFailure failing(t.nFailingStart);
    EXPECT_EQ(platform::linux_os::StatPool::Get(3) != nullptr, t.bPoolStarts);
    TempTree prefetchTree;
    c.build(prefetchTree);
    const WalkRecord prefetched = Walk(c, prefetchTree, true);
    if (!t.bPoolStarts) {
        EXPECT_EQ(prefetched.callsOfOtherThreads, 0);
    }
    EXPECT_EQ(prefetched.events, serial.events);
    EXPECT_EQ(prefetched.target, serial.target);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadStartTest, ::testing::ValuesIn(kThreadStarts), testing_support::ByName());

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1; // the listing's own
}

// The walk that takes statuses or listings ahead keeps no more descriptors
// open per level than the walk that makes every call itself (one, its
// listing), and gives back what it holds beyond that when a call finds no
// descriptor left: a tree as deep as the descriptors allow that walk is
// mirrored whole by every walk.
struct DeepTreeCase {
    const char* name;
    int nChains;      // folders below the source, each the top of a chain
    bool bShare;      // on a share: listings read ahead
    int nPrefetch;    // workers
};

const DeepTreeCase kDeepTrees[] = {
    {"one_chain_walked_by_its_own_calls", 1, false, 0},
    {"one_chain_with_statuses_ahead", 1, false, 3},
    {"chains_side_by_side_walked_by_their_own_calls", 8, true, 0},
    {"chains_side_by_side_on_a_share_with_listings_ahead", 8, true, 3},
};

class DeepTreeTest : public ::testing::TestWithParam<DeepTreeCase> {};

TEST_P(DeepTreeTest, ATreeAsDeepAsTheDescriptorsAllowIsMirroredWhole)
{
    const DeepTreeCase& c = GetParam();
    constexpr int kDepth = 200;
    // What the walk that makes every call itself needs beyond one
    // descriptor a level: the probe's two folders, a copy's source, its
    // new file and the target folder, and one to spare.
    constexpr int kBeyondTheLevels = 6;
    TempTree tree;
    std::vector<std::string> leaves;
    for (int chain = 0; chain < c.nChains; ++chain) {
        std::string deep = "src/c" + std::to_string(chain);
        for (int i = 0; i < kDepth; ++i) {
            deep += "/s";
            if (i % 50 == 0)
                tree.File(deep + "/f" + std::to_string(i), "x", kNew);
        }
        tree.File(deep + "/leaf.dll", "leaf", kNew);
        leaves.push_back("dst" + deep.substr(3) + "/leaf.dll");
    }
    tree.Dir("dst");

    StatPrefetchSettings settings;
    settings.nWorkers = static_cast<unsigned>(c.nPrefetch);
    settings.nStartAfter = 0;
    const ScopedStatPrefetchSettings scope(settings);
    std::optional<SeamHooks> share;
    if (c.bShare)
        share.emplace([](CallSite& site) { return site.call == Call::Fstatfs ? ENOSYS : 0; });
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const auto rec = testing_support::RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        struct rlimit tight = before;
        tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + kDepth + 1 + kBeyondTheLevels);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        dlg.MirrorTree(tree / "src", tree / "dst");
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    });
    EXPECT_EQ(testing_support::ErrorTexts(rec), std::vector<std::string>{});
    for (const std::string& leaf : leaves)
        EXPECT_EQ(tree.Read(leaf), "leaf") << leaf;
}

INSTANTIATE_TEST_SUITE_P(Trees, DeepTreeTest, ::testing::ValuesIn(kDeepTrees), testing_support::ByName());

// The layer learns the target folder from the walk's own calls: the probe
// of the name just stepped to, and the sweep of a target folder when the
// walk enters it. Should the walk stop making them in that order, the
// statuses and folder reads taken ahead would go unused, with every other
// check still green: so the order is checked.
TEST(StatPrefetchOrderTest, EveryProbeAndSweepIsOfTheNameJustSteppedTo)
{
    const TreeCase c{"up_to_date", [](const TempTree& t) {
                         Files(t, "many", 400, true);
                         for (int i = 0; i < 30; ++i)
                             Files(t, "folders/d" + std::to_string(i), 10);
                     },
                     {}};
    TempTree tree;
    c.build(tree);
    Walk(c, tree, true);
    const platform::linux_os::WalkFigures figures = platform::linux_os::WalkState::OfThisThread().lastFigures;
    EXPECT_GT(figures.targetProbes, 600u);
    EXPECT_EQ(figures.strayProbes, 0u);
    EXPECT_EQ(figures.targetSweeps, 32u); // many, folders and its 30
    EXPECT_EQ(figures.straySweeps, 0u);
}

} // namespace
