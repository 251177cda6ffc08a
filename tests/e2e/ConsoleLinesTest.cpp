// The console status view writes one line per status text. A file name may
// hold a line break or a terminal's control sequence; the view shows such
// characters escaped, so each text stays one line and nothing is sent to the
// terminal but printable text.
#include <gtest/gtest.h>

#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using testing_support::RunLauncher;
using testing_support::MakeInstallation;
using testing_support::TempTree;
using testing_support::Progress;
using testing_support::kSuccess;
using testing_support::kWait;

TEST(ConsoleLinesTest, ControlCharactersInANameAreShownEscapedOnOneLine)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"line\nbreak.dll", "line\\nbreak.dll"},
        {"tab\there\r.dll", "tab\\there\\r.dll"},
        {"\x1b[2Jclear.dll", "\\x1b[2Jclear.dll"},
        {"back\\slash\x7f.dll", "back\\\\slash\\x7f.dll"},
        {"Ma\xc3\xb1""ana.dll", "Ma\xc3\xb1""ana.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TempTree tree;
        tree.File("src/" + c.name, "x");
        const auto inst = MakeInstallation(tree, "TMP");
        const auto run = RunLauncher(MERONVAL_PROGRAM, {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + inst.dll.string()},
                                     tree.Root());
        EXPECT_EQ(run.statusLines, (std::vector<std::string>{kWait, Progress(c.shown), kSuccess}));
        EXPECT_EQ(tree.Read("inst/DLL/" + c.name), "x");
    }
}

} // namespace
