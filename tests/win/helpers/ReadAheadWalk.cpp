// Runs the mirroring walk (the launcher's own MirrorTree on the Windows file
// layer) once over a source into a target and prints what it showed, in
// order, one line each, then the figures of its listings read ahead and
// copies made ahead, and the walk's time:
//
//   readahead-walk.exe <mode>[+<copies>] <fault> <root> <source> <target>
//
// mode: serial (no listing read ahead), ahead (the local folders taken as a
// share's), nostart (as ahead, with a worker that cannot be started).
// copies: copies (made ahead, the program's default and what the mode alone
// means), plain (the walk makes every copy itself), nothread (copies ahead
// with a worker that cannot be started).
// fault, through the find functions' table (the same in every mode, so that
// the runs can be compared):
//   none
//   fail-ahead:<name>    the worker's listing of <source>\<name> fails at its
//                        start
//   break-ahead:<name>   the worker's listing of <source>\<name> breaks off
//                        after two entries; the walk's own listing does not
//   break:<name>         every listing of <source>\<name> breaks off after
//                        two entries: the walk shows the message box
//   write-between:<a>,<b> when the walk first probes a file in <target>\<a>
//                        or <target>\<b>, the layer copies <root>\extra.dll
//                        into the other one's source folder (with read-ahead,
//                        once the worker has listed it)
//   delete:<name>        <source>\<name> is deleted just before the walk's
//                        listing of the source delivers its name
//   slow:<ms>            every call of a listing (not of a probe) waits that
//                        long first, as a share's answer would
//   ours-during-read:<name>  while the worker lists <source>\<name>, a file
//                        under a temporary name of this process is there,
//                        as while a copy of ours into that folder is under
//                        way; it goes when that listing ends
// and for the copies ahead, each of a file <rel> (its path below the source
// and the target, or the end of that path):
//   await-prepared:<rel>   when the walk probes the target of <rel>, with
//                        copies ahead, it waits until the worker has copied
//                        it ahead
//   change-prepared:<rel>  then the source gets other contents and another
//                        time
//   complete-target:<rel>  then the source is copied over the target, which
//                        the walk then finds up to date
//   lock-source:<rel>    the source is held open, shared with no one, while
//                        the walk runs: every copy of it fails
//   hold-target:<rel>    the target is held open while the walk runs: the
//                        move of every copy over it fails
// With read-ahead, the walk's probe of <target>\<name> (just before it lists
// the source's <name>) waits until the worker has tried to list <name>, so
// that the fault meets the worker's read and not a read not yet started.
// Paths in the lines are written with {root} for the root.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CopyAhead.h"
#include "CopyAheadSettings.h"
#include "FindCalls.h"
#include "ListingReadAhead.h"
#include "ListingReadAheadSettings.h"
#include "MeronvalSyncDlg.h"
#include "TemporaryFiles.h"
#include "platform/FileFind.h"
#include "platform/FileSystem.h"

namespace {

std::string g_strRoot;
std::string g_strSource;
std::string g_strTarget;
std::vector<std::string> g_events;

std::string Relative(std::string text)
{
    for (std::size_t at = text.find(g_strRoot); at != std::string::npos; at = text.find(g_strRoot, at))
        text.replace(at, g_strRoot.size(), "{root}");
    return text;
}

} // namespace

// The status line and the message box of the walk, recorded instead of shown
// (StatusLine.cpp and the Win32 message box are not linked in).
void CMeronvalSyncDlg::ShowStatus(const std::string& text, std::uint32_t)
{
    g_events.push_back("status:" + Relative(text));
}

void CMeronvalSyncDlg::ShowError(const std::string& text)
{
    g_events.push_back("error:" + Relative(text));
}

void CMeronvalSyncDlg::ShowProgress(const std::string& text)
{
    g_events.push_back("progress:" + Relative(text));
}

namespace platform {
std::string FileErrorReason(int code)
{
    return "code " + std::to_string(code);
}

void FileException::ReportError() const
{
    g_events.push_back("msgbox:" + Relative(Description()));
}
} // namespace platform

namespace {

using platform::win32::DefaultFindCalls;

DWORD g_dwWalkThread = 0;
bool g_bAhead = false;
std::string g_strFault;
std::string g_strArgument;

bool OnWalkThread()
{
    return GetCurrentThreadId() == g_dwWalkThread;
}

std::string Src(const std::string& name)
{
    return g_strSource + "\\" + name;
}

// The open searches and what they are of; the walk and the worker search at
// the same time.
struct Search {
    std::string strPattern;
    int nDelivered = 0;
    bool bWorker = false;
};
CRITICAL_SECTION g_lock;
std::map<HANDLE, Search> g_searches;
// The folders the fault names, each with its event: the worker has tried to
// list it (its listing closed, or its start failed).
std::map<std::string, HANDLE> g_listed;
bool g_bWritten = false;
std::string g_strOurs; // the file of ours-during-read, while it is there

Search SearchOf(HANDLE h)
{
    EnterCriticalSection(&g_lock);
    const Search s = g_searches[h];
    LeaveCriticalSection(&g_lock);
    return s;
}

void Delivered(HANDLE h)
{
    EnterCriticalSection(&g_lock);
    ++g_searches[h].nDelivered;
    LeaveCriticalSection(&g_lock);
}

bool IsListingOf(const std::string& pattern, const std::string& name)
{
    return pattern == Src(name) + "\\*.*";
}

void DeleteTree(const std::string& folder)
{
    WIN32_FIND_DATAA data{};
    const HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path);
            else if (!DeleteFileA(path.c_str()))
                std::printf("cannot delete %s: %lu\n", path.c_str(), GetLastError());
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    if (!RemoveDirectoryA(folder.c_str()))
        std::printf("cannot remove %s: %lu\n", folder.c_str(), GetLastError());
}

// ---- the copies ahead

bool g_bCopiesAhead = false;
HANDLE g_hPrepared = nullptr; // the worker has copied the fault's file ahead
bool g_bFileProbed = false;

bool EndsWithArgument(const std::string& path)
{
    const std::string tail = "\\" + g_strArgument;
    return path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

void Prepared(const std::string& source, const std::string&)
{
    if (EndsWithArgument(source))
        SetEvent(g_hPrepared);
}

FILETIME UnixTime(std::int64_t seconds)
{
    const std::uint64_t ticks = (static_cast<std::uint64_t>(seconds) + 11644473600ull) * 10000000ull;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The wait of await-prepared, change-prepared and complete-target, and the
// change, once, as the walk probes the target of the fault's file.
void AtTheProbeOfTheFile(const std::string& pattern)
{
    if ((g_strFault != "await-prepared" && g_strFault != "change-prepared" && g_strFault != "complete-target") ||
        g_bFileProbed || !OnWalkThread() || pattern.rfind(g_strTarget + "\\", 0) != 0 || !EndsWithArgument(pattern))
        return;
    g_bFileProbed = true;
    if (g_bCopiesAhead && WaitForSingleObject(g_hPrepared, 10000) != WAIT_OBJECT_0)
        std::printf("the worker did not copy %s ahead\n", g_strArgument.c_str());
    const std::string source = g_strSource + pattern.substr(g_strTarget.size());
    if (g_strFault == "await-prepared")
        return;
    if (g_strFault == "complete-target") {
        if (!CopyFileA(source.c_str(), pattern.c_str(), FALSE))
            std::printf("cannot copy over %s: %lu\n", pattern.c_str(), GetLastError());
        return;
    }
    const HANDLE h =
        CreateFileA(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const char contents[] = "changed after its copy ahead";
    DWORD written = 0;
    const FILETIME time = UnixTime(1700003600);
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, contents, sizeof contents - 1, &written, nullptr) ||
        !SetFileTime(h, nullptr, nullptr, &time))
        std::printf("cannot change %s: %lu\n", source.c_str(), GetLastError());
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

// The handle of lock-source or hold-target, open while the walk runs.
HANDLE HoldForTheWalk()
{
    if (g_strFault == "lock-source")
        return CreateFileA(Src(g_strArgument).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (g_strFault == "hold-target")
        return CreateFileA((g_strTarget + "\\" + g_strArgument).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI FaultyFirst(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                          LPVOID filter, DWORD flags)
{
    const bool bWorker = !OnWalkThread();
    AtTheProbeOfTheFile(pattern);
    if (g_strFault == "slow" && std::strstr(pattern, "*.*"))
        Sleep(static_cast<DWORD>(std::atoi(g_strArgument.c_str())));
    if (!bWorker && g_bAhead && g_listed.count(g_strArgument) != 0 && pattern == g_strTarget + "\\" + g_strArgument &&
        WaitForSingleObject(g_listed.at(g_strArgument), 10000) != WAIT_OBJECT_0)
        std::printf("the worker did not list %s\n", g_strArgument.c_str());
    if (g_strFault == "ours-during-read" && bWorker && IsListingOf(pattern, g_strArgument) &&
        !platform::win32::CreateTemporaryFileIn(Src(g_strArgument), g_strOurs))
        std::printf("cannot make a temporary file in %s\n", g_strArgument.c_str());
    if (g_strFault == "fail-ahead" && bWorker && IsListingOf(pattern, g_strArgument)) {
        SetEvent(g_listed.at(g_strArgument));
        SetLastError(ERROR_NETNAME_DELETED);
        return INVALID_HANDLE_VALUE;
    }
    if (g_strFault == "write-between" && !bWorker && !g_bWritten) {
        const std::string text = pattern;
        const std::size_t comma = g_strArgument.find(',');
        const std::string a = g_strArgument.substr(0, comma), b = g_strArgument.substr(comma + 1);
        const auto probesIn = [&](const std::string& name) {
            const std::string folder = g_strTarget + "\\" + name + "\\";
            return text.rfind(folder, 0) == 0 && text.find('*') == std::string::npos &&
                   text.find('\\', folder.size()) == std::string::npos;
        };
        if (probesIn(a) || probesIn(b)) {
            g_bWritten = true;
            const std::string other = probesIn(a) ? b : a;
            if (g_bAhead && WaitForSingleObject(g_listed.at(other), 10000) != WAIT_OBJECT_0)
                std::printf("the worker did not list %s\n", other.c_str());
            const platform::Status copied =
                platform::CopyFileOver(g_strRoot + "\\extra.dll", Src(other) + "\\added.dll");
            if (!copied)
                std::printf("the write between failed: %d\n", copied.Code());
        }
    }
    const HANDLE h = DefaultFindCalls().findFirstFileEx(pattern, level, data, search, filter, flags);
    if (h == INVALID_HANDLE_VALUE && bWorker) {
        const DWORD error = GetLastError();
        for (const auto& [name, listed] : g_listed)
            if (IsListingOf(pattern, name))
                SetEvent(listed);
        SetLastError(error);
    }
    if (h != INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        EnterCriticalSection(&g_lock);
        g_searches[h] = {pattern, 1, bWorker};
        LeaveCriticalSection(&g_lock);
        SetLastError(error);
    }
    return h;
}

BOOL WINAPI FaultyNext(HANDLE h, LPWIN32_FIND_DATAA data)
{
    const Search s = SearchOf(h);
    if (g_strFault == "slow")
        Sleep(static_cast<DWORD>(std::atoi(g_strArgument.c_str())));
    const bool bBreaks = (g_strFault == "break" || (g_strFault == "break-ahead" && s.bWorker)) &&
                         IsListingOf(s.strPattern, g_strArgument) && s.nDelivered >= 2;
    if (bBreaks) {
        SetLastError(ERROR_NETNAME_DELETED);
        return FALSE;
    }
    if (!DefaultFindCalls().findNextFile(h, data))
        return FALSE;
    if (g_strFault == "delete" && !s.bWorker && s.strPattern == g_strSource + "\\*.*" &&
        g_strArgument == data->cFileName)
        DeleteTree(Src(g_strArgument));
    Delivered(h);
    return TRUE;
}

BOOL WINAPI FaultyClose(HANDLE h)
{
    const Search s = SearchOf(h);
    if (g_strFault == "ours-during-read" && s.bWorker && IsListingOf(s.strPattern, g_strArgument) &&
        !g_strOurs.empty()) {
        platform::win32::RemoveTemporaryFile(g_strOurs);
        g_strOurs.clear();
    }
    for (const auto& [name, listed] : g_listed)
        if (s.bWorker && IsListingOf(s.strPattern, name))
            SetEvent(listed);
    EnterCriticalSection(&g_lock);
    g_searches.erase(h);
    LeaveCriticalSection(&g_lock);
    return DefaultFindCalls().findClose(h);
}

const platform::win32::FindCalls kFaulty = {FaultyFirst, FaultyNext, FaultyClose};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: readahead-walk.exe serial|ahead|nostart[+copies|+plain|+nothread] <fault> <root> "
                             "<source> <target>\n");
        return 2;
    }
    const std::string modes = argv[1];
    const std::string mode = modes.substr(0, modes.find('+'));
    const std::string copies = modes.find('+') == std::string::npos ? "copies" : modes.substr(modes.find('+') + 1);
    const std::string fault = argv[2];
    g_strRoot = argv[3];
    g_strSource = argv[4];
    g_strTarget = argv[5];
    g_strFault = fault.substr(0, fault.find(':'));
    g_strArgument = fault.find(':') == std::string::npos ? "" : fault.substr(fault.find(':') + 1);
    g_dwWalkThread = GetCurrentThreadId();
    g_bAhead = mode == "ahead";
    InitializeCriticalSection(&g_lock);
    if (g_strFault == "write-between") {
        const std::size_t comma = g_strArgument.find(',');
        g_listed[g_strArgument.substr(0, comma)] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        g_listed[g_strArgument.substr(comma + 1)] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    } else if (g_strFault == "fail-ahead" || g_strFault == "break-ahead" || g_strFault == "break" ||
               g_strFault == "delete" || g_strFault == "ours-during-read") {
        g_listed[g_strArgument] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    g_bCopiesAhead = copies == "copies";
    g_hPrepared = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hHeld = HoldForTheWalk();
    if ((g_strFault == "lock-source" || g_strFault == "hold-target") && hHeld == INVALID_HANDLE_VALUE)
        std::printf("cannot hold %s: %lu\n", g_strArgument.c_str(), GetLastError());

    using Settings = platform::win32::ListingReadAheadSettings;
    Settings settings;
    settings.walks = mode == "serial" ? Settings::Walks::None : Settings::Walks::All;
    settings.bWorkerStartFails = mode == "nostart";
    platform::win32::ScopedListingReadAheadSettings scopedSettings(settings);
    platform::win32::CopyAheadSettings copySettings;
    copySettings.bCopiesAhead = copies != "plain";
    copySettings.bWorkerStartFails = copies == "nothread";
    copySettings.pfnPrepared = Prepared;
    platform::win32::CScopedCopyAheadSettings scopedCopySettings(copySettings);
    platform::win32::ScopedFindCalls scopedCalls(kFaulty);

    const LARGE_INTEGER started = [] {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return now;
    }();
    {
        CMeronvalSyncDlg dlg(g_strSource, g_strTarget, "", "", "");
        dlg.MirrorTree(g_strSource, g_strTarget);
    }
    LARGE_INTEGER ended{}, frequency{};
    QueryPerformanceCounter(&ended);
    QueryPerformanceFrequency(&frequency);
    if (hHeld != INVALID_HANDLE_VALUE)
        CloseHandle(hHeld);

    for (const std::string& e : g_events)
        std::printf("%s\n", e.c_str());
    const platform::win32::ListingReadAheadFigures f = platform::win32::CListingReadAhead::Instance().LastWalkFigures();
    const platform::win32::CopyAheadFigures c = platform::win32::CCopyAhead::Instance().LastWalkFigures();
    const auto n = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("figures readahead=%d startfailed=%d asked=%llu taken=%llu changed=%llu failed=%llu unread=%llu "
                "givenup=%llu copies=%d copystartfailed=%d copyasked=%llu prepared=%llu copytaken=%llu "
                "copychanged=%llu copyfailed=%llu unused=%llu unstarted=%llu\n",
                f.bReadAhead ? 1 : 0, f.bWorkerStartFailed ? 1 : 0, n(f.nAsked), n(f.nTaken), n(f.nChanged),
                n(f.nFailed), n(f.nUnread), n(f.nGivenUp), c.bCopiesAhead ? 1 : 0, c.bWorkerStartFailed ? 1 : 0,
                n(c.nAsked), n(c.nPrepared), n(c.nTaken), n(c.nChanged), n(c.nFailed), n(c.nUnused),
                n(c.nUnstarted));
    std::printf("ms %lld\n", static_cast<long long>((ended.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart));
    return 0;
}
