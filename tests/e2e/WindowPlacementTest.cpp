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
#include "Installation.h"
#include "LauncherRun.h"
#include "TempTree.h"

namespace {

using testing_support::InstallStandIn;
using testing_support::MakeInstallation;
using testing_support::PrintTo;
using testing_support::TempTree;

// The screen that with-xvfb makes.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Runs on a display of its own: starts the window manager (if any) and waits until it
// has taken over, starts the launcher ("$@"), and until the launcher ends
// writes what the window looks like whenever it is seen mapped: its client
// area's place and size, and the frame the window manager drew around it.
const char kWatchScript[] = R"sh(
wm=$1; shift
if [ "$wm" != none ]; then
  # Its own empty home: the system's default settings, and no files shared
  # with the window managers of tests running beside this one.
  # On a loaded machine it may take long to come up, or give up while the
  # display is still settling: it is waited for up to 30 s and started again
  # when it has ended without taking over.
  home=$(mktemp -d)
  wm_pid=
  for i in $(seq 600); do
    if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
      HOME=$home XDG_CONFIG_HOME=$home XDG_CACHE_HOME=$home XDG_DATA_HOME=$home "$wm" >/dev/null 2>&1 &
      wm_pid=$!
    fi
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      echo "managed"
      break
    fi
    sleep 0.05
  done
fi
"$@" 2>/dev/null &
launcher=$!
while kill -0 $launcher 2>/dev/null; do
  id=$(xwininfo -root -tree 2>/dev/null | awk '/Sincronizador/ {print $1; exit}')
  # One line per look, only when both answers are about the mapped window:
  # it may be gone between the two questions.
  if [ -n "$id" ]; then
    client=$(xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3}
      END {if (m == "IsViewable") print x, y, w, h}')
    frame=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null) || frame=
    case $frame in
      *=*) frame=$(echo "${frame#*= }" | tr -d ,) ;;
      *"not found"*) frame="0 0 0 0" ;;
      *) frame= ;;
    esac
    [ -n "$client" ] && [ -n "$frame" ] && echo "seen $client $frame"
  fi
  sleep 0.01
done
wait $launcher
[ -n "${home:-}" ] && rm -rf "$home"
)sh";

struct Sighting {
    int x, y, cx, cy;
    int left = 0, right = 0, top = 0, bottom = 0;
};

// What was seen of the window while it was mapped: each place of its client
// area, and each frame the window manager reported (none while it reported
// none: it takes the property away again as it lets the window go).
struct Watched {
    std::set<std::tuple<int, int, int, int>> places;
    std::set<std::tuple<int, int, int, int>> frames;
    bool bManaged = false; // the window manager had taken over the display
};

std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Watched WatchWindow(const std::string& windowManager, const TempTree& tree)
{
    std::string command = ShellQuoted(MERONVAL_WITH_XVFB) + " sh -c " + ShellQuoted(kWatchScript) + " watch " +
                          windowManager + " " + ShellQuoted(MERONVAL_PROGRAM) + " " +
                          ShellQuoted("/SOURCEDLL-" + (tree / "src")) + " " +
                          ShellQuoted("/TARGETDLL-" + (tree / "inst/DLL")) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    Watched seen;
    if (!out)
        return seen;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::istringstream in(line);
        std::string kind;
        Sighting s{};
        if (std::string(line) == "managed\n")
            seen.bManaged = true;
        if (!(in >> kind >> s.x >> s.y >> s.cx >> s.cy >> s.left >> s.right >> s.top >> s.bottom) || kind != "seen")
            continue;
        seen.places.insert({s.x, s.y, s.cx, s.cy});
        if (s.left + s.right + s.top + s.bottom > 0)
            seen.frames.insert({s.left, s.right, s.top, s.bottom});
    }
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
    for (const char* tool : {"Xvfb", "xwininfo", "xprop"})
        if (system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (c.windowManager != "none" && system(("command -v " + c.windowManager + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << c.windowManager << " is not installed";
    TempTree tree;
    tree.File("src/a.dll", "x");
    InstallStandIn(MakeInstallation(tree).dll);

    Watched seen = WatchWindow(c.windowManager, tree);
    // Not seen at all: the watch missed the window (a starved display or
    // poller), which says nothing of where it stands; one more run decides.
    if (seen.places.empty())
        seen = WatchWindow(c.windowManager, tree);

    ASSERT_EQ(seen.bManaged, c.framed) << "the window manager did not start";
    // One place only, for as long as the window was watched.
    std::ostringstream places;
    for (const auto& [x, y, cx, cy] : seen.places)
        places << " " << x << "," << y << " " << cx << "x" << cy << ";";
    ASSERT_EQ(seen.places.size(), 1u) << "the window was not seen, or it moved:" << places.str();
    ASSERT_EQ(seen.frames.size(), c.framed ? 1u : 0u) << "frames seen, at" << places.str();
    const auto [x, y, cx, cy] = *seen.places.begin();
    const auto [left, right, top, bottom] = c.framed ? *seen.frames.begin() : std::tuple<int, int, int, int>{};
    EXPECT_EQ(x - left, (kScreenWidth - (cx + left + right)) / 2);
    EXPECT_EQ(y - top, (kScreenHeight - (cy + top + bottom)) / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacementTest, ::testing::ValuesIn(kCases), testing_support::ByName());

} // namespace
