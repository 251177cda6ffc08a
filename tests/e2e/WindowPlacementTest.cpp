// The window is centred on the screen, as Windows centres a dialog without
// an owner: its frame where a window manager draws one, its client area where
// none does. It appears at that place and stays there: no move after it is
// first shown. The built program is watched under Xvfb, with and without a
// window manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "CaseNames.h"
#include "LauncherRun.h"
#include "TempTree.h"

namespace {

using testing_support::InstallStandIn;
using testing_support::PrintTo;
using testing_support::TempTree;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Runs inside xvfb-run: starts the window manager (if any) and waits until it
// has taken over, starts the launcher ("$@"), and until the launcher ends
// writes what the window looks like whenever it is seen mapped: its client
// area's place and size, and the frame the window manager drew around it.
const char kWatchScript[] = R"sh(
wm=$1; shift
if [ "$wm" != none ]; then
  "$wm" >/dev/null 2>&1 &
  for i in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
"$@" 2>/dev/null &
launcher=$!
while kill -0 $launcher 2>/dev/null; do
  id=$(xwininfo -root -tree 2>/dev/null | awk '/Sincronizador/ {print $1; exit}')
  if [ -n "$id" ]; then
    xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3}
      END {if (m == "IsViewable") print "client", x, y, w, h}'
    xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | awk -F'= ' '/=/ {gsub(",", "", $2); print "frame", $2}'
  fi
  sleep 0.01
done
wait $launcher
)sh";

struct Sighting {
    int x, y, cx, cy;
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator<(const Sighting& o) const
    {
        return std::tie(x, y, cx, cy, left, right, top, bottom) <
               std::tie(o.x, o.y, o.cx, o.cy, o.left, o.right, o.top, o.bottom);
    }
};

std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::set<Sighting> WatchWindow(const std::string& windowManager, const TempTree& tree)
{
    std::string command = "xvfb-run -a -s '-screen 0 " + std::to_string(kScreenWidth) + "x" +
                          std::to_string(kScreenHeight) + "x24' sh -c " + ShellQuoted(kWatchScript) + " watch " +
                          windowManager + " " + ShellQuoted(MERONVAL_PROGRAM) + " " +
                          ShellQuoted("/SOURCEDLL-" + (tree / "src")) + " " +
                          ShellQuoted("/TARGETDLL-" + (tree / "inst/DLL")) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    std::set<Sighting> seen;
    if (!out)
        return seen;
    std::optional<Sighting> last;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "client") {
            Sighting s{};
            in >> s.x >> s.y >> s.cx >> s.cy;
            if (last)
                seen.insert(*last);
            last = s;
        } else if (kind == "frame" && last) {
            in >> last->left >> last->right >> last->top >> last->bottom;
        }
    }
    if (last)
        seen.insert(*last);
    pclose(out);
    return seen;
}

struct PlacementCase {
    const char* name;
    std::string windowManager; // "none" or the program
    bool framed;
};

const PlacementCase kCases[] = {
    {"no_window_manager", "none", false},
    {"openbox", "openbox", true},
};

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTest, CentredOnTheScreenFromTheFirstSightOn)
{
    const PlacementCase& c = GetParam();
    for (const char* tool : {"xvfb-run", "xwininfo", "xprop"})
        if (system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (c.windowManager != "none" && system(("command -v " + c.windowManager + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << c.windowManager << " is not installed";
    TempTree tree;
    tree.File("src/a.dll", "x");
    tree.Dir("inst/DLL");
    tree.Dir("inst/BIN");
    InstallStandIn(tree.Root() / "inst/DLL");

    const std::set<Sighting> seen = WatchWindow(c.windowManager, tree);

    // One place only, for as long as the window was watched.
    ASSERT_EQ(seen.size(), 1u) << "the window was not seen, or it moved";
    const Sighting& s = *seen.begin();
    EXPECT_EQ(s.left + s.right + s.top + s.bottom > 0, c.framed);
    const int outerWidth = s.cx + s.left + s.right;
    const int outerHeight = s.cy + s.top + s.bottom;
    EXPECT_EQ(s.x - s.left, (kScreenWidth - outerWidth) / 2);
    EXPECT_EQ(s.y - s.top, (kScreenHeight - outerHeight) / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacementTest, ::testing::ValuesIn(kCases), testing_support::ByName());

} // namespace
