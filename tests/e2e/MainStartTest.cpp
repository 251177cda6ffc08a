// How the built launcher starts the main application: by the exact path
// TARGETDLL/MERONVAL.exe as its text names it (relative, or with a separator
// already at its end), never through a shell nor a PATH search; a program
// that the system refuses to run ends the launcher normally and silently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RunLauncher;
using testing_support::MakeInstallation;
using testing_support::TempTree;
using testing_support::PrintTo;
using testing_support::Progress;
using testing_support::kSuccess;
using testing_support::kWait;
namespace fs = std::filesystem;

// A stand-in that writes the path it was started by ($0 of a script is the
// path given to the system) into "started" beside itself.
void InstallRecorder(const fs::path& file, const std::string& firstLine = "#!/bin/sh")
{
    std::ofstream(file) << firstLine << "\n"
                        << "printf '%s' \"$0\" > \"$(dirname \"$0\")/started\"\n";
    fs::permissions(file, fs::perms::owner_all);
}

// The path the recorder in folder was started by, once it has run.
std::optional<std::string> StartedBy(const fs::path& folder, std::chrono::milliseconds wait)
{
    return testing_support::WaitForFile(folder / "started", wait);
}

struct StartCase {
    const char* name;
    std::string targetDll; // "$" stands for the temporary folder
    bool scriptWithoutInterpreterLine;
    std::optional<std::string> startedBy; // "$" as above
};

const StartCase kStartCases[] = {
    {"absolute_folder", "$/inst/DLL", false, "$/inst/DLL/MERONVAL.exe"},
    // The file started is the one the text names once resolved by its text;
    // a script sees that file as its own path.
    {"folder_with_a_separator_at_its_end", "$/inst/DLL/", false, "$/inst/DLL/MERONVAL.exe"},
    {"relative_folder", "inst/DLL", false, "inst/DLL/MERONVAL.exe"},
    // No "#!": the system refuses it (ENOEXEC); a shell would run it anyway.
    {"text_without_interpreter_line_is_not_run_by_a_shell", "$/inst/DLL", true, std::nullopt},
};

std::string Expand(const std::string& text, const TempTree& tree)
{
    return !text.empty() && text[0] == '$' ? tree.Root().string() + text.substr(1) : text;
}

class MainStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(MainStartTest, StartedByTheExactPathOrNotAtAll)
{
    const StartCase& c = GetParam();
    TempTree tree;
    tree.File("src/a.dll", "a");
    const auto inst = MakeInstallation(tree, "CFG");
    InstallRecorder(inst.dll / "MERONVAL.exe", c.scriptWithoutInterpreterLine ? "" : "#!/bin/sh");
    // A MERONVAL.exe found by a PATH search would record in decoy/.
    tree.Dir("decoy");
    InstallRecorder(tree.Root() / "decoy/MERONVAL.exe");

    // Started from the temporary folder, with the decoy first on PATH.
    const std::string path = (tree / "decoy") + ":" + std::getenv("PATH");
    const auto run = RunLauncher(MERONVAL_PROGRAM,
                                 {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + Expand(c.targetDll, tree)},
                                 tree.Root(), true, {"env", "-C", tree.Root().string(), "PATH=" + path});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.statusLines, (std::vector<std::string>{kWait, Progress("a.dll"), kSuccess}));
    const auto started = StartedBy(inst.dll, c.startedBy ? 5000ms : 1000ms);
    if (c.startedBy)
        EXPECT_EQ(started, Expand(*c.startedBy, tree));
    else
        EXPECT_EQ(started, std::nullopt);
    EXPECT_EQ(StartedBy(tree.Root() / "decoy", 0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainStartTest, ::testing::ValuesIn(kStartCases), testing_support::ByName());

} // namespace
