// Every path that the Linux file layer hands to the system is resolved by its
// text first, as Windows resolves it: "x/link/../DLL" is x/DLL whatever link
// points to, a separator at the end or a repeated one changes nothing, a
// relative path is taken from the current folder, and ".." above the root
// stays at the root. Each operation of the layer is tried with each shape of
// a text that names inst/DLL, beside a decoy elsewhere/DLL where the kernel
// would land if it resolved the link itself.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "RecordingBackend.h"
#include "TempTree.h"
#include "platform/FileFind.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace {

using testing_support::PrintTo;
using testing_support::TempTree;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kInstallationSec = 1700000000;
constexpr std::int64_t kDecoySec = 1600000000;

// A text that names inst/DLL, given the tree's root.
struct PathShape {
    const char* name;
    std::string (*text)(const std::string& root);
};

const PathShape kShapes[] = {
    {"link_then_dotdot", [](const std::string& root) { return root + "/inst/link/../DLL"; }},
    {"separator_at_the_end", [](const std::string& root) { return root + "/inst/DLL/"; }},
    {"repeated_separators_and_dots", [](const std::string& root) { return root + "//inst/./link/..//DLL"; }},
    // Taken from the current folder, which the fixture makes the tree's root.
    {"relative", [](const std::string&) { return std::string("inst/link/../DLL"); }},
    {"dotdot_above_the_first_component", [](const std::string& root) { return "/../.." + root + "/inst/link/../DLL"; }},
};

class PathRuleFixture {
public:
    PathRuleFixture()
    {
        testing_support::MakeInstallation(m_tree);
        m_tree.File("inst/DLL/here.dll", "installation", kInstallationSec);
        m_tree.File("elsewhere/DLL/here.dll", "decoy", kDecoySec);
        m_tree.Dir("elsewhere/deep");
        fs::create_directory_symlink(m_tree.Root() / "elsewhere/deep", m_tree.Root() / "inst/link");
        m_tree.File("src/new.dll", "new library");
        m_previousFolder = fs::current_path();
        fs::current_path(m_tree.Root());
    }
    ~PathRuleFixture() { fs::current_path(m_previousFolder); }
    PathRuleFixture(const PathRuleFixture&) = delete;
    PathRuleFixture& operator=(const PathRuleFixture&) = delete;

    const TempTree& Tree() const { return m_tree; }
    std::string Root() const { return m_tree.Root().string(); }

private:
    TempTree m_tree;
    fs::path m_previousFolder;
};

// What the stand-in in folder was told its name is, once it has run.
std::optional<std::string> StartedAs(const fs::path& folder, std::chrono::milliseconds wait)
{
    return testing_support::WaitForFile(folder / "started", wait);
}

// One operation of the file layer on the folder text dll; it checks that the
// operation acted on inst/DLL and left the decoy alone.
struct Operation {
    const char* name;
    void (*run)(const PathRuleFixture& f, const std::string& dll);
};

const Operation kOperations[] = {
    {"listing",
     [](const PathRuleFixture& f, const std::string& dll) {
         platform::FileFind finder;
         ASSERT_TRUE(finder.StartListing(dll));
         std::vector<std::string> files;
         bool more = true;
         while (more) {
             more = finder.Step();
             if (finder.IsDirectory())
                 continue;
             files.push_back(finder.Name());
             EXPECT_EQ(finder.LastWriteSeconds(), kInstallationSec);
             // The entry's full path keeps the folder's text.
             EXPECT_EQ(finder.FullPath(), platform::JoinPath(dll, finder.Name()));
         }
         EXPECT_EQ(files, std::vector<std::string>{"here.dll"});
         (void)f;
     }},
    {"probe",
     [](const PathRuleFixture&, const std::string& dll) {
         platform::FileFind probe;
         ASSERT_TRUE(probe.StartProbe(platform::JoinPath(dll, "here.dll")));
         probe.Step();
         EXPECT_EQ(probe.LastWriteSeconds(), kInstallationSec);
     }},
    {"folder_creation",
     [](const PathRuleFixture& f, const std::string& dll) {
         ASSERT_TRUE(platform::MakeDirectory(platform::JoinPath(dll, "made")));
         EXPECT_TRUE(fs::is_directory(f.Tree().Root() / "inst/DLL/made"));
         EXPECT_FALSE(f.Tree().Exists("elsewhere/DLL/made"));
     }},
    {"copy_target",
     [](const PathRuleFixture& f, const std::string& dll) {
         ASSERT_TRUE(platform::CopyFileOver(f.Tree() / "src/new.dll", platform::JoinPath(dll, "here.dll")));
         EXPECT_EQ(f.Tree().Read("inst/DLL/here.dll"), "new library");
         EXPECT_EQ(f.Tree().Read("elsewhere/DLL/here.dll"), "decoy");
     }},
    {"copy_source",
     [](const PathRuleFixture& f, const std::string& dll) {
         ASSERT_TRUE(platform::CopyFileOver(platform::JoinPath(dll, "here.dll"), f.Tree() / "out.dll"));
         EXPECT_EQ(f.Tree().Read("out.dll"), "installation");
     }},
    {"program_start",
     [](const PathRuleFixture& f, const std::string& dll) {
         for (const char* folder : {"inst/DLL", "elsewhere/DLL"})
             fs::copy_file(MERONVAL_STAND_IN, f.Tree().Root() / folder / "MERONVAL.exe");
         const std::string program = platform::JoinPath(dll, "MERONVAL.exe");
         ASSERT_TRUE(platform::StartProgram(program, ""));
         // The file the text names runs, and is told the text as its name.
         EXPECT_EQ(StartedAs(f.Tree().Root() / "inst/DLL", 5000ms), program);
         EXPECT_EQ(StartedAs(f.Tree().Root() / "elsewhere/DLL", 0ms), std::nullopt);
     }},
};

class PathRuleTest : public ::testing::TestWithParam<std::tuple<Operation, PathShape>> {};

TEST_P(PathRuleTest, ActsOnTheFolderTheTextNames)
{
    const auto& [operation, shape] = GetParam();
    PathRuleFixture f;
    operation.run(f, shape.text(f.Root()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PathRuleTest, ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kShapes)),
                         [](const auto& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "__" + std::get<1>(testInfo.param).name;
                         });

// The whole mirroring with such a target: the layout check, the probes and
// the copies all look at inst/DLL, so the second run finds it up to date and
// copies nothing.
class PathRuleMirrorTest : public ::testing::TestWithParam<PathShape> {};

TEST_P(PathRuleMirrorTest, MirrorsIntoTheNamedFolderAndASecondRunCopiesNothing)
{
    PathRuleFixture f;
    f.Tree().File("src/sub/deeper.dll", "deeper");
    const std::string dll = GetParam().text(f.Root());
    const auto mirror = [&] {
        return testing_support::RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
            EXPECT_NE(dlg.CheckInstallLayout(dll), 0);
            dlg.MirrorTree(f.Tree() / "src", dll);
        });
    };

    const testing_support::Recording first = mirror();
    EXPECT_TRUE(testing_support::ErrorTexts(first).empty());
    EXPECT_EQ(f.Tree().Read("inst/DLL/new.dll"), "new library");
    EXPECT_EQ(f.Tree().Read("inst/DLL/sub/deeper.dll"), "deeper");
    EXPECT_FALSE(f.Tree().Exists("elsewhere/DLL/new.dll"));
    EXPECT_FALSE(f.Tree().Exists("elsewhere/DLL/sub"));

    const testing_support::Recording second = mirror();
    EXPECT_TRUE(testing_support::ErrorTexts(second).empty());
    // Each copy is announced to the window before it starts.
    EXPECT_TRUE(second.Only("flush").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PathRuleMirrorTest, ::testing::ValuesIn(kShapes), testing_support::ByName());

} // namespace
