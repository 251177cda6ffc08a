// The temporary file that a copy writes beside its target: created
// exclusively (O_TMPFILE, or O_CREAT | O_EXCL under a fresh name), open to its
// owner only until it is complete, and never anything that another user put
// in the folder under the name it wanted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FaultTree.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatusTexts.h"

namespace {

using testing_support::Recording;
using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::TempTree;
using testing_support::Progress;
using namespace fault_testing;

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

TEST_P(TemporaryFileTest, CreatedExclusivelyAndOwnerOnlyUntilComplete)
{
    OpenUmask umask;
    std::vector<std::string> creations;
    std::vector<std::string> exposures;
    const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        int temporaryFd = -1;
        SeamHooks hooks([&](CallSite& site) {
            if (const int refused = Refuse(site))
                return refused;
            if (site.copying != "lib.dll")
                return 0;
            if (site.call == Call::Openat || (site.call == Call::Open && (site.flags & O_CREAT))) {
                const bool exclusive = IsTmpfile(site.flags) || (site.flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
                creations.push_back(std::string(exclusive ? "exclusive" : "NOT exclusive") +
                                    ((site.mode & 077) == 0 ? ", owner only" : ", open to others"));
            }
            // Up to the setting of its mode (after the last write) the file
            // is incomplete, and nobody else may read it.
            if (site.call == Call::Write || site.call == Call::CopyFileRange || site.call == Call::Fchmod) {
                temporaryFd = site.fd;
                struct stat st {};
                if (Real().fstat(temporaryFd, &st) == 0 && (st.st_mode & 077) != 0)
                    exposures.push_back(std::string(CallName(site.call)) + " with mode " +
                                        std::to_string(st.st_mode & 0777));
            }
            return 0;
        });
        dlg.MirrorTree(m_tree / "src", m_tree / "dst");
    });
    EXPECT_EQ(creations, std::vector<std::string>{"exclusive, owner only"});
    EXPECT_EQ(exposures, std::vector<std::string>{});
    // Complete and in place, it has the source's mode.
    struct stat st {};
    ASSERT_EQ(::stat((m_tree / "dst/lib.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(m_tree.Read("dst/lib.dll") == kContents);
    EXPECT_TRUE(ShownTexts(rec) == std::vector<std::string>{Progress("lib.dll")});
}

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

} // namespace
