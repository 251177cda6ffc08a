// The temporary file that a copy writes beside its target: created
// exclusively (O_TMPFILE, or O_CREAT | O_EXCL under a fresh name), open to its
// owner only until it is complete, and never anything that another user put
// in the folder under the name it wanted.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "CaseNames.h"
#include "FaultTree.h"
#include "TemporaryFile.h"
#include "platform/FileSystem.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatusTexts.h"
#include "TreeSnapshot.h"

namespace {

using testing_support::Recording;
using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::Progress;
using namespace fault_testing;
using testing_support::PrintTo;

const std::string kContents = LargeContents("new", 700 * 1024);

// Every file the walk creates gets the widest mode the code asks for.
class OpenUmask {
public:
    OpenUmask() : m_previous(::umask(0)) {}
    ~OpenUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

bool IsTmpfile(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// How the file is copied: by the copy on its own, or by the walk, which
// shows it; over an older version either way.
struct OwnerOnlyCase {
    const char* name;
    bool bNamed; // the file system refuses O_TMPFILE
    bool bWalk;
};

const OwnerOnlyCase kOwnerOnlyCases[] = {
    {"copy_unnamed", false, false},
    {"copy_named", true, false},
    {"walk_unnamed", false, true},
    {"walk_named", true, true},
};

class OwnerOnlyTest : public ::testing::TestWithParam<OwnerOnlyCase> {};

TEST_P(OwnerOnlyTest, CreatedExclusivelyAndOwnerOnlyUntilComplete)
{
    const OwnerOnlyCase& c = GetParam();
    constexpr long kNewNsec = 123456789;
    constexpr mode_t kSourceMode = 0751;
    TempTree tree;
    tree.File("src/lib.dll", kContents, kNewSec, kNewNsec);
    ASSERT_EQ(::chmod((tree / "src/lib.dll").c_str(), kSourceMode), 0);
    tree.File("dst/lib.dll", "old", kOldSec);

    OpenUmask umask;
    std::vector<std::string> creations;
    std::vector<std::string> exposures;
    int completeChecks = 0;
    const Hook hook = [&](CallSite& site) {
        if (c.bNamed && site.call == Call::Openat && IsTmpfile(site.flags))
            return EOPNOTSUPP;
        if (site.copying != "lib.dll")
            return 0;
        // (The copy also opens the old target, to lock it: that creates nothing.)
        const bool creates = IsTmpfile(site.flags) || (site.flags & O_CREAT);
        if ((site.call == Call::Openat || site.call == Call::Open) && creates) {
            const bool exclusive = IsTmpfile(site.flags) || (site.flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
            creations.push_back(std::string(exclusive ? "exclusive" : "NOT exclusive") +
                                ((site.mode & 077) == 0 ? ", owner only" : ", open to others"));
        }
        // Up to the setting of its mode (after the last write) the file
        // is incomplete, and nobody else may read it.
        if (site.call == Call::Write || site.call == Call::CopyFileRange || site.call == Call::Fchmod) {
            struct stat st {};
            if (Real().fstat(site.fd, &st) == 0 && (st.st_mode & 077) != 0)
                exposures.push_back(std::string(CallName(site.call)) + " with mode " +
                                    std::to_string(st.st_mode & 0777));
        }
        // Its mode is set once it holds every byte. Until then the target
        // still holds the old version, and a named temporary file, the owner's
        // only, is the only other entry.
        if (site.call == Call::Fchmod) {
            struct stat st {};
            EXPECT_EQ(Real().fstat(site.fd, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(static_cast<std::size_t>(st.st_size), kContents.size());
            EXPECT_EQ(tree.Read("dst/lib.dll"), "old");
            const std::set<std::string> entries = TreeSnapshot(tree.Root() / "dst");
            EXPECT_EQ(entries.size(), c.bNamed ? 2u : 1u);
            for (const std::string& name : entries) {
                if (name != "lib.dll") {
                    struct stat named {};
                    EXPECT_EQ(::lstat((tree / ("dst/" + name)).c_str(), &named), 0) << name;
                    EXPECT_EQ(named.st_mode & 07777, 0600u) << name;
                }
            }
            ++completeChecks;
        }
        return 0;
    };
    if (c.bWalk) {
        const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
            SeamHooks hooks(hook);
            dlg.MirrorTree(tree / "src", tree / "dst");
        });
        EXPECT_TRUE(ShownTexts(rec) == std::vector<std::string>{Progress("lib.dll")});
    } else {
        SeamHooks hooks(hook);
        const platform::Status copied = platform::CopyFileOver(tree / "src/lib.dll", tree / "dst/lib.dll");
        ASSERT_TRUE(copied) << copied.Describe();
    }
    EXPECT_EQ(creations, std::vector<std::string>{"exclusive, owner only"});
    EXPECT_EQ(exposures, std::vector<std::string>{});
    EXPECT_GT(completeChecks, 0) << "the mode was never set";
    // Complete and in place, it has the source's mode and time.
    struct stat st {};
    ASSERT_EQ(::lstat((tree / "dst/lib.dll").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, kSourceMode);
    EXPECT_EQ(st.st_mtim.tv_sec, kNewSec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kNewNsec);
    EXPECT_TRUE(tree.Read("dst/lib.dll") == kContents);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnerOnlyTest, ::testing::ValuesIn(kOwnerOnlyCases), testing_support::ByName());

class TemporaryFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_tree.File("src/lib.dll", kContents, kNewSec);
        ASSERT_EQ(::chmod((m_tree / "src/lib.dll").c_str(), 0755), 0);
        m_tree.File("dst/lib.dll", "old", kOldSec);
        m_tree.File("elsewhere/secret", "not to be touched", kOldSec);
    }
    bool Named() const { return GetParam(); }
    int Refuse(const CallSite& site) const { return Named() && site.call == Call::Openat && IsTmpfile(site.flags) ? EOPNOTSUPP : 0; }

    TempTree m_tree;
};

// Another user got to the temporary name first, with a link to a file of
// theirs or a file of their own: the copy takes another name and neither
// their link, nor what it points to, nor their file is touched.
TEST_P(TemporaryFileTest, ANameTakenByAnotherUserIsNotUsed)
{
    for (const bool plantLink : {true, false}) {
        SCOPED_TRACE(plantLink ? "a link planted" : "a file planted");
        std::vector<std::string> planted;
        RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
            SeamHooks hooks([&](CallSite& site) {
                if (const int refused = Refuse(site))
                    return refused;
                // The calls that give the temporary file a name of its own in
                // the folder: a named creation, or the link of the unnamed one.
                const bool naming = (site.call == Call::Openat && (site.flags & O_CREAT)) ||
                                    (site.call == Call::Linkat && site.path != "lib.dll");
                if (site.copying == "lib.dll" && naming && planted.empty()) {
                    planted.push_back(site.path);
                    if (plantLink)
                        EXPECT_EQ(::symlinkat((m_tree / "elsewhere/secret").c_str(), site.fd, site.path.c_str()), 0);
                    else
                        m_tree.File("dst/" + site.path, "theirs", kOldSec);
                }
                return 0;
            });
            dlg.MirrorTree(m_tree / "src", m_tree / "dst");
        });
        ASSERT_EQ(planted.size(), 1u) << "the temporary file never got a name";
        EXPECT_TRUE(m_tree.Read("dst/lib.dll") == kContents);
        EXPECT_EQ(m_tree.Read("elsewhere/secret"), "not to be touched");
        struct stat st {};
        ASSERT_EQ(::lstat((m_tree / ("dst/" + planted[0])).c_str(), &st), 0) << "their entry was removed";
        EXPECT_EQ(S_ISLNK(st.st_mode), plantLink);
        if (!plantLink) {
            EXPECT_EQ(m_tree.Read("dst/" + planted[0]), "theirs");
        }
        ::unlink((m_tree / ("dst/" + planted[0])).c_str());
        m_tree.File("dst/lib.dll", "old", kOldSec);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TemporaryFileTest, ::testing::Bool(),
                         [](const auto& testInfo) { return testInfo.param ? "named" : "unnamed"; });

// ---- temporary files that outlive their writer

// Where a writer stops: just before this call of its copy, which is then the
// state that a kill there leaves.
struct WriterStop {
    const char* name;
    bool bNamed; // the file system refuses O_TMPFILE
    bool (*at)(const CallSite& site);
    // What the temporary name holds then.
    bool bHoldsOld;
    // Whether the writer holds its lock then.
    bool bLocked = true;
};

const WriterStop kWriterStops[] = {
    // Named under its temporary name, about to take the target's place.
    {"unnamed_before_the_exchange", false,
     [](const CallSite& s) { return s.call == Call::Renameat2 && s.flags == RENAME_EXCHANGE; }, false},
    // The exchange done: the temporary name holds the old version.
    {"unnamed_after_the_exchange", false, [](const CallSite& s) { return s.call == Call::Unlinkat; }, true},
    // Created under its first name, which says no inode: not yet locked,
    // then locked but not yet renamed to a name that says its inode.
    {"named_before_it_is_locked", true, [](const CallSite& s) { return s.call == Call::Flock; }, false, false},
    {"named_before_it_is_named", true,
     [](const CallSite& s) { return s.call == Call::Renameat2 && s.flags == RENAME_NOREPLACE; }, false},
    {"named_while_it_is_written", true,
     [](const CallSite& s) { return s.call == Call::CopyFileRange || s.call == Call::Write; }, false},
    {"named_before_the_exchange", true,
     [](const CallSite& s) { return s.call == Call::Renameat2 && s.flags == RENAME_EXCHANGE; }, false},
    {"named_after_the_exchange", true, [](const CallSite& s) { return s.call == Call::Unlinkat; }, true},
};

class AbandonedTemporaryFileTest : public ::testing::TestWithParam<WriterStop> {
protected:
    void SetUp() override
    {
        m_tree.File("src/lib.dll", kContents, kNewSec);
        m_tree.File("src/other.dll", "other", kNewSec);
        m_tree.File("dst/lib.dll", "old", kOldSec);
        m_tree.File("dst/other.dll", "other", kNewSec);
    }

    // A writer in a process of its own, copying lib.dll and stopped by the
    // signal just before the row's call.
    pid_t StartWriter(int signal) const
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        const WriterStop& stop = GetParam();
        bool bStopped = false;
        SeamHooks hooks([&](CallSite& site) {
            if (stop.bNamed && site.call == Call::Openat && IsTmpfile(site.flags))
                return EOPNOTSUPP;
            if (!bStopped && stop.at(site)) {
                bStopped = true;
                ::raise(signal);
            }
            return 0;
        });
        const platform::Status copied = platform::CopyFileOver(m_tree / "src/lib.dll", m_tree / "dst/lib.dll");
        ::_exit(copied ? 0 : 1);
    }

    // The writer's temporary file: the one entry besides the two files.
    std::string Temporary() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_tree.Root() / "dst"))
            if (e.path().filename() != "lib.dll" && e.path().filename() != "other.dll")
                names.push_back(e.path().filename().string());
        return names.size() == 1 ? names[0] : std::string();
    }

    std::set<std::string> Target() const { return TreeSnapshot(m_tree.Root() / "dst"); }

    TempTree m_tree;
};

TEST_P(AbandonedTemporaryFileTest, AKilledWritersFileGoesWithTheNextRun)
{
    const pid_t writer = StartWriter(SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not stopped where asked";
    const std::string temporary = Temporary();
    ASSERT_FALSE(temporary.empty()) << "the kill left no temporary file";
    EXPECT_EQ(m_tree.Read("dst/" + temporary) == "old", GetParam().bHoldsOld);

    const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(m_tree / "src", m_tree / "dst"); });
    EXPECT_EQ(Target(), (std::set<std::string>{"lib.dll", "other.dll"}));
    EXPECT_TRUE(m_tree.Read("dst/lib.dll") == kContents);
    EXPECT_EQ(m_tree.Read("dst/other.dll"), "other");
}

// Another launcher is still at work: once it holds its lock, its temporary
// file stays; before that, the file cannot be told from a dead writer's and
// goes. Either way the writer finishes its copy.
TEST_P(AbandonedTemporaryFileTest, ALiveWriterFinishesItsCopy)
{
    const pid_t writer = StartWriter(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer was not stopped where asked";
    const std::string temporary = Temporary();
    ASSERT_FALSE(temporary.empty());
    const std::string held = m_tree.Read("dst/" + temporary);

    const platform::Status swept = platform::RemoveAbandonedTemporaryFiles(m_tree / "dst");
    EXPECT_TRUE(swept) << swept.Describe();
    if (GetParam().bLocked) {
        EXPECT_EQ(Temporary(), temporary);
        EXPECT_EQ(m_tree.Read("dst/" + temporary), held);
    } else {
        EXPECT_EQ(Temporary(), "");
    }

    ::kill(writer, SIGCONT);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's copy failed";
    EXPECT_EQ(Target(), (std::set<std::string>{"lib.dll", "other.dll"}));
    EXPECT_TRUE(m_tree.Read("dst/lib.dll") == kContents);
}

INSTANTIATE_TEST_SUITE_P(Stops, AbandonedTemporaryFileTest, ::testing::ValuesIn(kWriterStops),
                         testing_support::ByName());

// Another launcher's sweep holds the lock of a file just created under its
// first name when the copy asks for it, and then removes the file, as it
// removes a dead writer's: the copy starts over under another name.
TEST(SweptFirstNameTest, TheCopyStartsOverUnderAnotherName)
{
    TempTree tree;
    tree.File("src/lib.dll", kContents, kNewSec);
    tree.File("dst/lib.dll", "old", kOldSec);
    std::vector<std::string> created;
    int sweepFd = -1;
    {
        SeamHooks hooks([&](CallSite& site) {
            if (site.call == Call::Openat && IsTmpfile(site.flags))
                return EOPNOTSUPP;
            if (site.call == Call::Flock && created.size() == 1 && sweepFd < 0) {
                sweepFd = ::open(("/proc/self/fd/" + std::to_string(site.fd)).c_str(), O_RDONLY | O_CLOEXEC);
                EXPECT_EQ(::flock(sweepFd, LOCK_EX | LOCK_NB), 0);
            }
            if (site.call == Call::Openat && (site.flags & O_CREAT)) {
                created.push_back(site.path);
                if (sweepFd >= 0) {
                    EXPECT_EQ(::unlinkat(site.fd, created[0].c_str(), 0), 0);
                    ::close(sweepFd);
                    sweepFd = -1;
                }
            }
            return 0;
        });
        const platform::Status copied = platform::CopyFileOver(tree / "src/lib.dll", tree / "dst/lib.dll");
        EXPECT_TRUE(copied) << copied.Describe();
    }
    EXPECT_EQ(created.size(), 2u);
    EXPECT_TRUE(tree.Read("dst/lib.dll") == kContents);
    EXPECT_EQ(TreeSnapshot(tree.Root() / "dst"), std::set<std::string>{"lib.dll"});
}

std::string Hex(ino_t value)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
    return digits;
}

// Files of a person's that look like ours, or are called exactly as ours
// are, stay: the name must be one the launcher made, and name the very
// file, a regular one.
TEST(UsersOwnTemporaryLookingFileTest, StaysWhateverItsName)
{
    TempTree tree;
    tree.File("src/lib.dll", "new", kNewSec);
    tree.File("dst/lib.dll", "old", kOldSec);
    tree.File("elsewhere/target", "pointed to", kOldSec);
    struct stat st {};
    ASSERT_EQ(::stat((tree / "elsewhere/target").c_str(), &st), 0);
    using platform::linux_os::TemporaryNameFor;
    std::vector<std::string> theirs = {
        ".lib.dll.Ab3dE9",                       // the form of an older version of ours
        ".lib.dll.Ab3dE9.0.0",                   // a first name without its check value
        TemporaryNameFor("lib.dll", 12345, 0),   // our form, another file's inode
        TemporaryNameFor("lib.dll", 12345, 678), // our form, after an exchange
    };
    for (const std::string& name : theirs)
        tree.File("dst/" + name, "theirs", kOldSec);
    // Names that state the file's own inode but that the launcher did not
    // make: without a check value, as older versions named their files, and
    // one of ours with its letters changed, as a rename makes it.
    const std::vector<std::string (*)(ino_t)> ownInodeNames = {
        [](ino_t inode) { return ".lib.dll.Ab3dE9." + Hex(inode) + ".0"; },
        [](ino_t inode) { return TemporaryNameFor("lib.dll", inode, 0).replace(1, 7, "LIB.DLL"); },
    };
    for (const auto nameFor : ownInodeNames) {
        tree.File("dst/being-named", "theirs", kOldSec);
        struct stat own {};
        ASSERT_EQ(::stat((tree / "dst/being-named").c_str(), &own), 0);
        theirs.push_back(nameFor(own.st_ino));
        ASSERT_EQ(::rename((tree / "dst/being-named").c_str(), (tree / ("dst/" + theirs.back())).c_str()), 0);
    }
    // Their own inodes in the name: a link to a file, and a folder.
    const std::string link = TemporaryNameFor("lib.dll", st.st_ino, 0);
    ASSERT_EQ(::symlink((tree / "elsewhere/target").c_str(), (tree / ("dst/" + link)).c_str()), 0);
    tree.Dir("dst/folder");
    ASSERT_EQ(::stat((tree / "dst/folder").c_str(), &st), 0);
    const std::string folder = TemporaryNameFor("lib.dll", st.st_ino, 0);
    ASSERT_EQ(::rename((tree / "dst/folder").c_str(), (tree / ("dst/" + folder)).c_str()), 0);
    const std::set<std::string> before = TreeSnapshot(tree.Root() / "dst");

    RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(tree / "src", tree / "dst"); });
    EXPECT_EQ(TreeSnapshot(tree.Root() / "dst"), before);
    for (const std::string& name : theirs)
        EXPECT_EQ(tree.Read("dst/" + name), "theirs") << name;
    EXPECT_EQ(tree.Read("dst/lib.dll"), "new");
    EXPECT_EQ(tree.Read("elsewhere/target"), "pointed to");
}

} // namespace
