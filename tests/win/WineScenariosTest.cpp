// The Windows program end to end under wine: one table of scenarios, each
// run in its own folders through the watcher (helpers/Watch.cpp), which
// starts MeronvalSync.exe with an exact command line and reads the window
// while it runs. Each scenario checks the texts the status line showed and
// for how long, the caption and layout of the window, the folders after the
// run, and whether and how the stand-in MERONVAL.exe was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"
#include "TreeSnapshot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::MakeInstallation;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::kLayoutError;
using testing_support::kParamsError;
using testing_support::kProgressPrefix;
using testing_support::kSuccess;
using testing_support::kWait;
using testing_support::kWarning;
using testing_support::PrintTo;
using testing_support::SyncFailed;


const fs::path kBuild = MERONVAL_WINDOWS_BUILD;
const fs::path kProgram = kBuild / "MeronvalSync" / "MeronvalSync.exe";
const fs::path kWatcher = kBuild / "test-helpers" / "watch.exe";
const fs::path kStandIn = kBuild / "test-helpers" / "MERONVAL.exe";
const fs::path kFileOps = kBuild / "test-helpers" / "fileops.exe";

// ---- texts: the tests are written in UTF-8, the program speaks Windows-1252

std::string ToCp1252(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Latin-1 letters have the same numbers in Windows-1252.
            const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            if (code < 0xA0 || code > 0xFF)
                throw std::invalid_argument("not a Latin-1 letter");
            out += static_cast<char>(code);
        } else {
            throw std::invalid_argument("not a Latin-1 text");
        }
    }
    return out;
}

std::string FromCp1252(std::string_view cp1252)
{
    std::string out;
    for (const char ch : cp1252) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The drive that wine maps to the Linux root.
std::string WinPath(const fs::path& path)
{
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ---- the watcher's report

struct Rect {
    int x = 0, y = 0, cx = 0, cy = 0;
    bool Contains(const Rect& r) const { return r.x >= x && r.y >= y && r.x + r.cx <= x + cx && r.y + r.cy <= y + cy; }
};

struct Control {
    int id = 0;
    std::string className;
    Rect rect;
};

struct Sighting {
    long ms = 0;
    std::string text; // Windows-1252, as the window holds it
};

struct Report {
    std::string caption; // as the window holds it, Windows-1252
    Rect window;
    int screenCx = 0, screenCy = 0;
    std::vector<Control> controls;
    std::vector<Sighting> status;
    std::optional<long> exitCode;
    long exitMs = 0;
    bool timedOut = false;
    std::map<std::string, std::string> temporaries; // live or dead -> Windows path
};

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

Report ReadReport(const fs::path& path)
{
    Report report;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto f = Fields(line);
        if (f.empty())
            continue;
        const std::string& kind = f[0];
        if (kind == "caption" && f.size() >= 2) {
            report.caption = line.substr(8);
        } else if (kind == "window" && f.size() == 5) {
            report.window = {std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])};
        } else if (kind == "screen" && f.size() == 3) {
            report.screenCx = std::stoi(f[1]);
            report.screenCy = std::stoi(f[2]);
        } else if (kind == "child" && f.size() == 8) {
            report.controls.push_back(
                {std::stoi(f[1]), f[2], {std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])}});
        } else if (kind == "status" && f.size() >= 2) {
            const std::size_t textAt = line.find('\t', 7);
            report.status.push_back({std::stol(f[1]), textAt == std::string::npos ? "" : line.substr(textAt + 1)});
        } else if (kind == "exit" && f.size() == 3) {
            report.exitCode = std::stol(f[1]);
            report.exitMs = std::stol(f[2]);
        } else if (kind == "temporary" && f.size() == 3) {
            report.temporaries[f[1]] = f[2];
        } else if (kind == "timeout") {
            report.timedOut = true;
        }
    }
    return report;
}

// ---- wine

// The environment of the build's wine session (wine-session env).
std::vector<std::string> WineEnvironment()
{
    std::vector<std::string> env;
    const std::string command = std::string("'") + MERONVAL_WINE_SESSION + "' env '" + MERONVAL_WINE_STATE + "'";
    std::map<std::string, std::string> session;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, pipe)) {
            std::string entry(line);
            while (!entry.empty() && entry.back() == '\n')
                entry.pop_back();
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                session[entry.substr(0, eq)] = entry;
        }
        pclose(pipe);
    }
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!session.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, entry] : session)
        env.push_back(entry);
    return env;
}

// Starts a Windows program under wine with the tests' wine environment, in
// the given working folder, its standard output into a file when one is
// named; the process id, or 0 when wine could not be started.
pid_t SpawnUnderWine(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir,
                     const fs::path& output = {})
{
    std::vector<std::string> argv = {"wine", program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = WineEnvironment();
    std::vector<char*> cargv = testing_support::CStrings(argv);
    std::vector<char*> cenv = testing_support::CStrings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "wine", &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Runs the watcher under wine in the given working folder; true when it ended.
bool RunWatcher(const fs::path& request, const fs::path& workDir, std::chrono::seconds limit)
{
    const pid_t pid = SpawnUnderWine(kWatcher, {WinPath(request)}, workDir);
    if (pid == 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- folders

// Every folder ("name/") and file ("name=contents") below a folder, a link
// as what it leads to; the stand-in program is listed by its name only, and
// the records it keeps beside itself not at all.
const testing_support::SnapshotOptions kFolders{
    .folderMarks = true,
    .contents = true,
    .nameOnly = [](const std::string& contents) { return contents.rfind("MZ", 0) == 0; },
    .leaveOut = [](const std::string& name) { return name == "MERONVAL.started" || name == "MERONVAL.release"; }};

constexpr std::int64_t kSourceTime = 1700000000;

// The server's folders (srv) and an installation (inst, with BIN beside its
// DLL folder), plus one that is not an installation (bare: BIN is a file).
void LayOutFolders(const TempTree& t)
{
    t.File("srv/DLL/nucleo.dll", "nucleo v2");
    t.File("srv/DLL/interfaz.dll", "interfaz");
    t.File("srv/DLL/nuevo.dll", "nuevo");
    t.File("srv/DLL/modulos/ventas/ventas.dll", "ventas");
    t.File("srv/DLL/Lib/comun.dll", "comun");
    t.File("srv/DLL/Lib/plugins/exportar.dll", "exportar");
    t.File("srv/RPT/ventas.rpt", "informe");
    t.File("srv/RPT/mensuales/cierre.rpt", "cierre");

    const auto inst = MakeInstallation(t);
    t.File("inst/DLL/nucleo.dll", "nucleo v1", kSourceTime - 86400); // older: replaced
    t.File("inst/DLL/interfaz.dll", "INTERFAZ");                    // same second and length: kept
    t.File("inst/DLL/local.cfg", "solo local");                     // only here: kept
    t.Dir("inst/RPT");
    fs::copy_file(kStandIn, inst.dll / "MERONVAL.exe");

    t.File("bare/BIN", "no es una carpeta");
    t.Dir("bare/DLL");
    fs::copy_file(kStandIn, t.Root() / "bare/DLL/MERONVAL.exe");
}

const std::set<std::string> kInstallationBefore = {
    "BIN/", "DLL/", "DLL/MERONVAL.exe", "DLL/interfaz.dll=INTERFAZ", "DLL/local.cfg=solo local",
    "DLL/nucleo.dll=nucleo v1", "RPT/",
};

const std::set<std::string> kInstallationMirrored = {
    "BIN/",
    "DLL/",
    "DLL/Lib/",
    "DLL/Lib/comun.dll=comun",
    "DLL/Lib/plugins/", // created, but a folder below Lib is not filled
    "DLL/MERONVAL.exe",
    "DLL/interfaz.dll=INTERFAZ",
    "DLL/local.cfg=solo local",
    "DLL/modulos/",
    "DLL/modulos/ventas/",
    "DLL/modulos/ventas/ventas.dll=ventas",
    "DLL/nucleo.dll=nucleo v2",
    "DLL/nuevo.dll=nuevo",
    "RPT/",
    "RPT/mensuales/",
    "RPT/mensuales/cierre.rpt=cierre",
    "RPT/ventas.rpt=informe",
};

std::set<std::string> Plus(std::set<std::string> listing, const std::set<std::string>& more)
{
    listing.insert(more.begin(), more.end());
    return listing;
}

std::set<std::string> With(std::set<std::string> listing, const std::string& from, const std::string& to)
{
    if (listing.erase(from))
        listing.insert(to);
    return listing;
}

// ---- the table

// In command lines, {exe} stands for the program's path and {root} for the
// scenario's folder, both as Windows paths.
struct Scenario {
    const char* name;
    void (*prepare)(const TempTree&);
    std::string commandLine; // UTF-8
    std::vector<std::string> statusTexts; // without the progress texts
    std::optional<std::string> handedOver; // the remaining command line; none: not started
    std::set<std::string> installationAfter;
    // The watcher leaves a dead and a live writer's temporary file in the
    // installation's DLL folder before the program starts.
    bool bTemporaryFiles = false;
    // The folder the main application is started from, as the command line
    // names it.
    std::string programFolder = "{root}\\inst\\DLL";
};

void NoFault(const TempTree&) {}

const std::string kAllSwitches = "/SOURCEDLL-{root}\\srv\\DLL /TARGETDLL-{root}\\inst\\DLL "
                                 "/SOURCERPT-{root}\\srv\\RPT /TARGETRPT-{root}\\inst\\RPT";

const Scenario kScenarios[] = {
    {"ok_starts_main_application_with_the_rest",
     NoFault,
     "\"{exe}\"   " + kAllSwitches + " -usuario \"Juan Pérez\" /x",
     {kWait, kSuccess},
     "    -usuario \"Juan Pérez\" /x",
     kInstallationMirrored},
    {"parameters_missing_starts_nothing",
     NoFault,
     "\"{exe}\" /TARGETDLL-{root}\\inst\\DLL /SOURCERPT-{root}\\srv\\RPT /TARGETRPT-{root}\\inst\\RPT x",
     {kWait, kParamsError},
     std::nullopt,
     kInstallationBefore},
    {"layout_rejected_starts_nothing",
     NoFault,
     "\"{exe}\" /SOURCEDLL-{root}\\srv\\DLL /TARGETDLL-{root}\\bare\\DLL "
     "/SOURCERPT-{root}\\srv\\RPT /TARGETRPT-{root}\\inst\\RPT",
     {kWait, kLayoutError},
     std::nullopt,
     kInstallationBefore},
    // A folder where a source file goes: that copy fails, everything else,
    // the report folders included, is still mirrored. The program's name is
    // written without quotes and followed by a tab and blanks.
    {"mirroring_error_still_starts",
     [](const TempTree& t) { t.Dir("inst/DLL/nuevo.dll"); },
     "{exe}\t  " + kAllSwitches + " go",
     {kWait, SyncFailed("nuevo.dll"), kWarning},
     "    go",
     With(kInstallationMirrored, "DLL/nuevo.dll=nuevo", "DLL/nuevo.dll/")},
    // Windows resolves a path by its text: the folder named through one that
    // does not exist and ".." is inst\DLL, for the layout check, the copies
    // and the start alike; the main application is told the path as written.
    {"target_named_through_dotdot_is_the_folder_its_text_names",
     NoFault,
     "\"{exe}\" /SOURCEDLL-{root}\\srv\\DLL /TARGETDLL-{root}\\inst\\nothere\\..\\DLL "
     "/SOURCERPT-{root}\\srv\\RPT /TARGETRPT-{root}\\inst\\RPT go",
     {kWait, kSuccess},
     "    go",
     kInstallationMirrored,
     false,
     "{root}\\inst\\nothere\\..\\DLL"},
    // The installation itself as the source: its DLL folder is the target,
    // which is not mirrored into itself; its other folders are.
    {"target_inside_its_source",
     NoFault,
     "\"{exe}\" /SOURCEDLL-{root}\\inst /TARGETDLL-{root}\\inst\\DLL",
     {kWait, kSuccess},
     " ",
     {"BIN/", "DLL/", "DLL/BIN/", "DLL/MERONVAL.exe", "DLL/RPT/", "DLL/interfaz.dll=INTERFAZ",
      "DLL/local.cfg=solo local", "DLL/nucleo.dll=nucleo v1", "RPT/"}},
    // An update folder dropped into the installation as the source: every
    // one of its folders lies in the target, and each is mirrored all the
    // same, into a shallower folder than itself.
    {"source_inside_its_target",
     [](const TempTree& t) {
         t.File("inst/DLL/update/nuevo.dll", "nuevo");
         t.File("inst/DLL/update/modulos/ventas/ventas.dll", "ventas");
     },
     "\"{exe}\" /SOURCEDLL-{root}\\inst\\DLL\\update /TARGETDLL-{root}\\inst\\DLL",
     {kWait, kSuccess},
     " ",
     Plus(kInstallationBefore,
          {"DLL/modulos/", "DLL/modulos/ventas/", "DLL/modulos/ventas/ventas.dll=ventas", "DLL/nuevo.dll=nuevo",
           "DLL/update/", "DLL/update/modulos/", "DLL/update/modulos/ventas/",
           "DLL/update/modulos/ventas/ventas.dll=ventas", "DLL/update/nuevo.dll=nuevo"})},
    // A folder of the target that is a link back into the source: the walk
    // writes into the folder it reads next, but never reads a folder it made,
    // so it ends after one level more.
    {"link_in_the_target_back_into_the_source",
     [](const TempTree& t) {
         t.File("inst/src/a/b/g.dll", "g");
         fs::create_directory_symlink(t.Root() / "inst/src/a/b", t.Root() / "inst/DLL/a");
     },
     "\"{exe}\" /SOURCEDLL-{root}\\inst\\src /TARGETDLL-{root}\\inst\\DLL",
     {kWait, kSuccess},
     " ",
     // The link is listed as the folder it leads to.
     Plus(kInstallationBefore, {"DLL/a/", "src/", "src/a/", "src/a/b/", "src/a/b/b/", "src/a/b/b/g.dll=g",
                                "src/a/b/g.dll=g"})},
    // A folder has no length: a file as long as a folder's size on Linux
    // disks, from the same second, is no "up to date" copy of it.
    {"folder_at_a_file_name_of_a_folders_size_and_second",
     [](const TempTree& t) {
         t.File("srv/DLL/grande.dll", std::string(4096, 'g'));
         t.Dir("inst/DLL/grande.dll");
         t.SetTime("inst/DLL/grande.dll", kSourceTime, 0);
     },
     "\"{exe}\" " + kAllSwitches,
     {kWait, SyncFailed("grande.dll"), kWarning},
     "   ",
     Plus(kInstallationMirrored, {"DLL/grande.dll/"})},
    // A copy's temporary file whose writer has ended goes; one whose writer
    // still runs stays (both made by the watcher), and so do a person's files
    // named like ours: the old form of the name, and the present form naming
    // a process that does not run but another file.
    {"abandoned_temporary_files_go",
     [](const TempTree& t) {
         t.File("inst/DLL/msy1a2b.tmp", "propio");
         t.File("inst/DLL/msy7ffffff0-1d9a-5.tmp", "propio");
     },
     "\"{exe}\" " + kAllSwitches,
     {kWait, kSuccess},
     "   ",
     Plus(kInstallationMirrored, {"DLL/msy1a2b.tmp=propio", "DLL/msy7ffffff0-1d9a-5.tmp=propio"}),
     true},
};

std::chrono::milliseconds PauseAfter(const std::string& text)
{
    return text == kWait || text == kSuccess ? 1000ms : 5000ms;
}

int CurrentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// ---- the test

class WineScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(WineScenarioTest, RunsUnderWine)
{
    const Scenario& s = GetParam();
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built (scripts/build-windows)";
    TempTree t;
    LayOutFolders(t);
    s.prepare(t);
    const auto serverBefore = TreeSnapshot(t.Root() / "srv", kFolders);
    const auto bareBefore = TreeSnapshot(t.Root() / "bare", kFolders);

    const auto expand = [&](const std::string& text) {
        return ToCp1252(Replace(Replace(text, "{exe}", WinPath(kProgram)), "{root}", WinPath(t.Root())));
    };
    const fs::path request = t.Root() / "request.txt";
    const fs::path reportFile = t.Root() / "report.txt";
    std::ofstream(request, std::ios::binary) << WinPath(kProgram) << '\n'
                                             << expand(s.commandLine) << '\n'
                                             << WinPath(reportFile) << '\n';
    if (s.bTemporaryFiles)
        std::ofstream(request, std::ios::binary | std::ios::app) << WinPath(t.Root() / "inst/DLL") << '\n';

    ASSERT_TRUE(RunWatcher(request, t.Root(), 150s)) << "the watcher failed or did not end";
    const Report report = ReadReport(reportFile);
    ASSERT_FALSE(report.timedOut) << "the program did not end";
    ASSERT_TRUE(report.exitCode.has_value());
    EXPECT_EQ(*report.exitCode, 0);

    // The status line: its texts in order, each for its whole pause; no
    // progress text once an error is on the line. The texts are compared as
    // the window holds them, in Windows-1252: "sincronizaci\xF3n".
    std::vector<std::string> shown, expectedShown;
    std::vector<long> shownAt;
    bool errorShown = false;
    for (const Sighting& seen : report.status) {
        if (seen.text.rfind(kProgressPrefix, 0) == 0) {
            EXPECT_FALSE(errorShown) << "progress shown after an error: " << FromCp1252(seen.text);
            continue;
        }
        errorShown = errorShown || seen.text.rfind("ERROR: ", 0) == 0;
        shown.push_back(seen.text);
        shownAt.push_back(seen.ms);
    }
    for (const std::string& text : s.statusTexts)
        expectedShown.push_back(ToCp1252(text));
    EXPECT_EQ(shown, expectedShown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const long until = i + 1 < shownAt.size() ? shownAt[i + 1] : report.exitMs;
        // Seen by polling: a little after it appeared, never before.
        EXPECT_GE(until - shownAt[i], PauseAfter(FromCp1252(shown[i])).count() * 9 / 10) << FromCp1252(shown[i]);
    }

    // The window: caption with this year, picture filling the upper frame,
    // status line inside the lower one, centred on the screen.
    EXPECT_EQ(report.caption.rfind("D U D I Z O D O  \xAE", 0), 0u) << FromCp1252(report.caption);
    EXPECT_NE(report.caption.find("2008-" + std::to_string(CurrentYear()) + " "), std::string::npos)
        << FromCp1252(report.caption);
    EXPECT_NEAR(report.window.x, (report.screenCx - report.window.cx) / 2, 2);
    EXPECT_NEAR(report.window.y, (report.screenCy - report.window.cy) / 2, 2);
    ASSERT_EQ(report.controls.size(), 4u);
    const Rect status = report.controls[0].rect, lowerFrame = report.controls[1].rect,
               upperFrame = report.controls[2].rect, picture = report.controls[3].rect;
    EXPECT_EQ(report.controls[0].id, 1001);
    EXPECT_EQ(report.controls[3].id, 1004);
    EXPECT_EQ(picture.cx, 720);
    EXPECT_EQ(picture.cy, 540);
    EXPECT_TRUE(upperFrame.Contains(picture));
    EXPECT_LE(upperFrame.cx - picture.cx, 4) << "the picture fills the frame";
    EXPECT_LE(upperFrame.cy - picture.cy, 8) << "the picture fills the frame";
    EXPECT_TRUE(lowerFrame.Contains(status));

    // The temporary files the watcher made: the live writer's stays, and goes
    // now, before the folders are compared.
    if (s.bTemporaryFiles) {
        ASSERT_EQ(report.temporaries.size(), 2u) << "the watcher made no temporary files";
        const auto unixPath = [&](const std::string& windowsPath) {
            const std::string folder = WinPath(t.Root() / "inst/DLL") + "\\";
            EXPECT_EQ(windowsPath.rfind(folder, 0), 0u) << windowsPath;
            return t.Root() / "inst/DLL" / windowsPath.substr(folder.size());
        };
        EXPECT_FALSE(fs::exists(unixPath(report.temporaries.at("dead")))) << "a dead writer's file stayed";
        EXPECT_TRUE(fs::exists(unixPath(report.temporaries.at("live")))) << "a live writer's file was removed";
        fs::remove(unixPath(report.temporaries.at("live")));
    }

    // The main application runs on after the launcher has ended and writes
    // its record beside itself under a temporary name first: the folders are
    // compared once it is there (or clearly not coming).
    const fs::path started = t.Root() / "inst/DLL/MERONVAL.started";
    const auto deadline = std::chrono::steady_clock::now() + (s.handedOver ? 10s : 1500ms);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);

    // The folders.
    EXPECT_EQ(TreeSnapshot(t.Root() / "inst", kFolders), s.installationAfter);
    EXPECT_EQ(TreeSnapshot(t.Root() / "srv", kFolders), serverBefore) << "the source is only read";
    EXPECT_EQ(TreeSnapshot(t.Root() / "bare", kFolders), bareBefore);
    if (s.installationAfter == kInstallationMirrored) {
        EXPECT_EQ(fs::last_write_time(t.Root() / "inst/DLL/nucleo.dll"),
                  fs::last_write_time(t.Root() / "srv/DLL/nucleo.dll"))
            << "a copy keeps the source's last-write time";
    }

    // The main application: started with exactly the remaining command line
    // and the launcher's working folder, and not waited for (it is still
    // running, waiting for its release, when the launcher has ended).
    std::ofstream(t.Root() / "inst/DLL/MERONVAL.release") << "";
    std::ofstream(t.Root() / "bare/DLL/MERONVAL.release") << "";
    EXPECT_FALSE(fs::exists(t.Root() / "bare/DLL/MERONVAL.started"));
    if (!s.handedOver) {
        EXPECT_FALSE(fs::exists(started)) << "the main application was started";
    } else {
        ASSERT_TRUE(fs::exists(started)) << "the main application was not started";
        std::ifstream in(started, std::ios::binary);
        std::string commandLine, workDir;
        std::getline(in, commandLine);
        std::getline(in, workDir);
        EXPECT_EQ(FromCp1252(commandLine),
                  FromCp1252("\"" + expand(s.programFolder) + "\\MERONVAL.exe\" " + expand(*s.handedOver)));
        EXPECT_EQ(workDir, WinPath(t.Root()));
    }
    // Give the stand-ins a moment to see their release before the folder goes.
    std::this_thread::sleep_for(300ms);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WineScenarioTest, ::testing::ValuesIn(kScenarios), testing_support::ByName());

// ---- long target paths

// The folders of an installation whose TARGETDLL path, as the program gets
// it, is exactly length characters long: "<root>\inst\ppp…\DLL", the filler
// split into components a Linux folder name can hold. The source holds one
// new file, a.dll.
std::string LayOutLongTarget(const TempTree& t, std::size_t length)
{
    const std::string head = WinPath(t.Root() / "inst");
    const std::string tail = "\\DLL";
    std::string filler;
    for (std::size_t left = length - head.size() - tail.size(); left > 0;) {
        const std::size_t part = std::min<std::size_t>(left - 1, 100);
        filler += "\\" + std::string(part, 'p');
        left -= part + 1;
    }
    const auto inst = MakeInstallation(t, "BIN", "inst" + Replace(filler, "\\", "/"));
    fs::copy_file(kStandIn, inst.dll / "MERONVAL.exe");
    t.File("srv/DLL/a.dll", "nuevo");
    return head + filler + tail;
}

class LongTargetPathTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongTargetPathTest, EndsWithinItsPauses)
{
    const std::size_t length = GetParam();
    TempTree t;
    const std::string target = LayOutLongTarget(t, length);
    ASSERT_EQ(target.size(), length);
    const fs::path request = t.Root() / "request.txt";
    const fs::path reportFile = t.Root() / "report.txt";
    std::ofstream(request, std::ios::binary) << WinPath(kProgram) << '\n'
                                             << "\"" << WinPath(kProgram) << "\" /SOURCEDLL-"
                                             << WinPath(t.Root() / "srv/DLL") << " /TARGETDLL-" << target << '\n'
                                             << WinPath(reportFile) << '\n';
    ASSERT_TRUE(RunWatcher(request, t.Root(), 150s)) << "the watcher failed or did not end";
    const Report report = ReadReport(reportFile);
    ASSERT_FALSE(report.timedOut) << "the program did not end";
    // Up to MAX_PATH - 14 characters the copy's temporary name fits; longer,
    // the copy fails as one copy, until the layout check's own paths beside
    // the target ("\\..\\BIN") no longer fit and the layout is rejected.
    const std::vector<std::string> expected = length <= 246   ? std::vector<std::string>{kWait, kSuccess}
                                              : length <= 252 ? std::vector<std::string>{kWait, SyncFailed("a.dll"), kWarning}
                                                              : std::vector<std::string>{kWait, kLayoutError};
    std::vector<std::string> shown;
    std::vector<long> shownAt;
    for (const Sighting& seen : report.status) {
        if (seen.text.rfind(kProgressPrefix, 0) == 0)
            continue;
        shown.push_back(FromCp1252(seen.text));
        shownAt.push_back(seen.ms);
    }
    EXPECT_EQ(shown, expected);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const long until = i + 1 < shownAt.size() ? shownAt[i + 1] : report.exitMs;
        EXPECT_GE(until - shownAt[i], PauseAfter(shown[i]).count() * 9 / 10) << shown[i];
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(t.Root() / "inst"))
        if (entry.path().extension() == ".tmp")
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "a temporary file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongTargetPathTest,
                         ::testing::Values(240, 246, 247, 250, 252, 256, 258, 270, 300));

// ---- the file layer, one call at a time (helpers/FileOperations.cpp)

std::string FileOps(const std::vector<std::string>& args)
{
    const fs::path out = fs::temp_directory_path() / ("meronval-fileops-" + std::to_string(getpid()) + ".out");
    if (const pid_t pid = SpawnUnderWine(kFileOps, args, {}, out); pid != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    fs::remove(out);
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// What another launcher leaves at a folder's name between the probe and the
// creation: a folder is the folder asked for, a file is not
// (ERROR_ALREADY_EXISTS, 183).
TEST(WineFileLayerTest, FolderMadeSinceTheProbe)
{
    ASSERT_TRUE(fs::exists(kFileOps)) << kFileOps << " is not built (scripts/build-windows)";
    TempTree t;
    t.Dir("made");
    t.File("file", "x");
    EXPECT_EQ(FileOps({"mkdir", WinPath(t.Root() / "made")}), "0");
    EXPECT_EQ(FileOps({"mkdir", WinPath(t.Root() / "file")}), "183");
    EXPECT_EQ(FileOps({"mkdir", WinPath(t.Root() / "new")}), "0");
    EXPECT_TRUE(fs::is_directory(t.Root() / "new"));
}

TEST(WineFileLayerTest, FolderRelation)
{
    ASSERT_TRUE(fs::exists(kFileOps)) << kFileOps << " is not built (scripts/build-windows)";
    TempTree t;
    t.Dir("a/b/c");
    t.Dir("a/bb");
    const auto inside = [&](const std::string& folder, const std::string& ancestor) {
        return FileOps({"inside", WinPath(t.Root()) + "\\" + folder, WinPath(t.Root()) + "\\" + ancestor});
    };
    EXPECT_EQ(inside("a\\b", "a\\b"), "1");
    EXPECT_EQ(inside("a\\b\\c", "a"), "1");
    EXPECT_EQ(inside("a\\x\\..\\b\\.\\c", "a\\b"), "1");
    EXPECT_EQ(inside("A\\B", "a\\b"), "1"); // names are compared as Windows does, by the folder
    EXPECT_EQ(inside("a", "a\\b"), "0");
    EXPECT_EQ(inside("a\\bb", "a\\b"), "0");
    EXPECT_EQ(inside("a\\none", "a"), "0");
}

// A copy whose move finds the target open: Windows does not replace a file
// that is open. A hold that ends soon is waited for; one that lasts fails
// with the system's code (ERROR_ACCESS_DENIED, 5), the old file whole,
// unless the target already is the version the copy brings. A folder at
// the target name is no hold. No case leaves a temporary file behind.
struct HeldCopyCase {
    const char* name;
    void (*prepare)(const TempTree&); // the target, a.dll
    int holdMs;                       // -1: until the copy has ended
    std::string code;
    std::string targetAfter; // "/" for a folder
};

const HeldCopyCase kHeldCopies[] = {
    {"held_briefly_is_replaced", [](const TempTree& t) { t.File("dst/a.dll", "viejo", kSourceTime - 60); }, 40, "0",
     "nuevo"},
    {"held_throughout_stays_old", [](const TempTree& t) { t.File("dst/a.dll", "viejo", kSourceTime - 60); }, -1, "5",
     "viejo"},
    // Another launcher's copy of the same source, still held by it.
    {"held_throughout_already_this_version", [](const TempTree& t) { t.File("dst/a.dll", "nuevo", kSourceTime); },
     -1, "0", "nuevo"},
    {"folder_stays", [](const TempTree& t) { t.Dir("dst/a.dll"); }, 0, "5", "/"},
};

class WineHeldCopyTest : public ::testing::TestWithParam<HeldCopyCase> {};

TEST_P(WineHeldCopyTest, ReplacesOrFailsWhole)
{
    const HeldCopyCase& c = GetParam();
    ASSERT_TRUE(fs::exists(kFileOps)) << kFileOps << " is not built (scripts/build-windows)";
    TempTree t;
    t.File("src/a.dll", "nuevo", kSourceTime);
    c.prepare(t);
    EXPECT_EQ(FileOps({"copy", WinPath(t.Root() / "src/a.dll"), WinPath(t.Root() / "dst/a.dll"),
                       std::to_string(c.holdMs)}),
              c.code);
    if (c.targetAfter == "/")
        EXPECT_TRUE(fs::is_directory(t.Root() / "dst/a.dll"));
    else
        EXPECT_EQ(t.Read("dst/a.dll"), c.targetAfter);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(t.Root() / "dst"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.dll"}) << "a temporary file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, WineHeldCopyTest, ::testing::ValuesIn(kHeldCopies), testing_support::ByName());

// ---- two launchers at once

// Two launchers started together on one installation, as two users' logons
// can start them: each mirrors the whole tree beside the other, so every
// file is copied twice at nearly the same moment, and each copies ahead
// (the program's default), so that one's copies made ahead meet the other's
// moves into place, over missing files and over older versions. Each shows
// only progress and then the closing text, each starts the main
// application, and every file ends whole with no temporary file left. A
// round is quick and the overlap a matter of timing, so the pair runs
// several rounds.
TEST(WineTwoLaunchersTest, BothSucceedOnOneInstallation)
{
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built (scripts/build-windows)";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempTree t;
        for (int d = 0; d < 10; ++d)
            for (int f = 0; f < 5; ++f)
                t.File("srv/m" + std::to_string(d) + "/s/f" + std::to_string(f) + ".dll",
                       std::string(100 + f, static_cast<char>('a' + d)), kSourceTime);
        // One a walk copies itself, above the bound of the copies ahead.
        t.File("srv/m0/grande.dll", std::string((1 << 20) + 100, 'g'), kSourceTime);
        fs::copy_file(kStandIn, MakeInstallation(t).dll / "MERONVAL.exe");
        for (int d = 0; d < 10; d += 2)
            t.File("inst/DLL/m" + std::to_string(d) + "/s/f1.dll", "older", kSourceTime - 3600);
        // The stand-ins are let go however the round ends, and given a
        // moment to see it before the folder goes.
        struct Release {
            const TempTree& t;
            ~Release()
            {
                std::ofstream(t.Root() / "inst/DLL/MERONVAL.release") << "";
                std::this_thread::sleep_for(300ms);
            }
        } release{t};

        const std::vector<std::string> names = {"uno", "dos"};
        const auto commandLine = [&](const std::string& name) {
            return "\"" + WinPath(kProgram) + "\" /SOURCEDLL-" + WinPath(t.Root() / "srv") + " /TARGETDLL-" +
                   WinPath(t.Root() / "inst/DLL") + " " + name;
        };
        std::vector<std::future<bool>> watchers;
        for (const std::string& name : names) {
            t.Dir(name);
            std::ofstream(t.Root() / name / "request.txt", std::ios::binary)
                << WinPath(kProgram) << '\n'
                << commandLine(name) << '\n'
                << WinPath(t.Root() / name / "report.txt") << '\n';
        }
        for (const std::string& name : names)
            watchers.push_back(std::async(std::launch::async, [&, name] {
                return RunWatcher(t.Root() / name / "request.txt", t.Root() / name, 150s);
            }));

        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            ASSERT_TRUE(watchers[i].get()) << name << ": the watcher failed or did not end";
            const Report report = ReadReport(t.Root() / name / "report.txt");
            ASSERT_FALSE(report.timedOut) << name << ": the program did not end";
            std::vector<std::string> shown;
            for (const Sighting& seen : report.status)
                if (seen.text.rfind(kProgressPrefix, 0) != 0)
                    shown.push_back(FromCp1252(seen.text));
            EXPECT_EQ(shown, (std::vector<std::string>{kWait, kSuccess})) << name;

            // Each launcher's own stand-in: its record in the working folder
            // that launcher was started from.
            const auto record = testing_support::WaitForFile(t.Root() / name / "MERONVAL.started", 10s);
            ASSERT_TRUE(record.has_value()) << name << ": the main application was not started";
            EXPECT_EQ(record->substr(0, record->find('\n')),
                      "\"" + WinPath(t.Root() / "inst/DLL") + "\\MERONVAL.exe\"   " + name);
        }

        // Every file whole, in the source's last-write time, and nothing
        // else: no copy's temporary file stayed.
        std::set<std::string> expected = {"BIN/", "DLL/", "DLL/MERONVAL.exe"};
        for (const std::string& entry : TreeSnapshot(t.Root() / "srv", kFolders))
            expected.insert("DLL/" + entry);
        EXPECT_EQ(TreeSnapshot(t.Root() / "inst", kFolders), expected);
        EXPECT_EQ(fs::last_write_time(t.Root() / "inst/DLL/m9/s/f4.dll"),
                  fs::last_write_time(t.Root() / "srv/m9/s/f4.dll"));
        if (HasFailure())
            break;
    }
}

} // namespace
