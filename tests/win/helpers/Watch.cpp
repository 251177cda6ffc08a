// Starts MeronvalSync.exe and watches its window until the program ends.
//
//   watch.exe <request file>
//
// The request file holds three lines: the program's path, its whole command
// line (program name included, exactly as CreateProcessA gets it) and the
// path of the report to write. The report has one line per observation,
// fields separated by tabs:
//   caption <text>                     the dialog's caption, when first seen
//   window <x> <y> <cx> <cy>           the dialog's window rectangle
//   screen <cx> <cy>                   the screen's size
//   client <cx> <cy>                   the dialog's client area
//   child <id> <class> <x> <y> <cx> <cy> <style>   each control, in client
//                                      coordinates, in creation order, taken
//                                      when the status text first changes
//   status <ms> <text>                 each new text of control 1001, with the
//                                      time since the start
//   exit <code> <ms>                   the program's exit code and end time
//   temporary <live|dead> <path>       see below
// A fourth line, when present, names a folder in which, before the program
// starts, two temporary files are made as a copy makes them: one by a
// process that then ends (dead), one by the watcher itself, which runs on
// until the program has ended (live). The program should remove the first
// and keep the second.
//
//   watch.exe --leave-temporary <folder>   makes one such file and ends
// Texts are read from the window the way another program sees them: through
// the text that the window system holds for each window.
#include <windows.h>

#include <cstdio>

#include "TemporaryFiles.h"
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStatusId = 1001;
constexpr DWORD kTimeoutMs = 90000;

std::string WindowText(HWND hwnd, bool* unread = nullptr)
{
    char buffer[4096];
    SetLastError(0);
    const int length = GetWindowTextA(hwnd, buffer, sizeof buffer);
    if (unread)
        *unread = length == 0 && GetLastError() != 0;
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    char className[64];
    if (owner == search->processId && GetClassNameA(hwnd, className, sizeof className) &&
        std::string(className) == "#32770") {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

struct Children {
    HWND dialog;
    std::ostringstream* out;
};

BOOL CALLBACK DescribeChild(HWND hwnd, LPARAM param)
{
    auto* children = reinterpret_cast<Children*>(param);
    if (GetParent(hwnd) != children->dialog)
        return TRUE;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(nullptr, children->dialog, reinterpret_cast<POINT*>(&rect), 2);
    char className[64] = "";
    GetClassNameA(hwnd, className, sizeof className);
    char style[16];
    std::snprintf(style, sizeof style, "%08lX", static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)));
    *children->out << "child\t" << static_cast<short>(GetDlgCtrlID(hwnd)) << '\t' << className << '\t' << rect.left
                   << '\t' << rect.top << '\t' << rect.right - rect.left << '\t' << rect.bottom - rect.top << '\t'
                   << style << '\n';
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--leave-temporary") {
        std::string path;
        if (!platform::win32::CreateTemporaryFileIn(argv[2], path))
            return 1;
        std::printf("%s\n", path.c_str());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: watch <request file>\n");
        return 2;
    }
    std::ifstream request(argv[1], std::ios::binary);
    std::string program, commandLine, reportPath;
    if (!std::getline(request, program) || !std::getline(request, commandLine) || !std::getline(request, reportPath)) {
        std::fprintf(stderr, "watch: incomplete request %s\n", argv[1]);
        return 2;
    }

    std::ostringstream report;
    if (std::string folder; std::getline(request, folder) && !folder.empty()) {
        // The dead writer: this program again, in a process of its own that
        // has ended before the launcher starts.
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::string line = "\"";
        line.append(self).append("\" --leave-temporary \"").append(folder).append("\"");
        std::vector<char> writableLine(line.begin(), line.end());
        writableLine.push_back('\0');
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        CreatePipe(&readEnd, &writeEnd, &inherit, 0);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA writerStartup{};
        writerStartup.cb = sizeof writerStartup;
        writerStartup.dwFlags = STARTF_USESTDHANDLES;
        writerStartup.hStdOutput = writeEnd;
        writerStartup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION writer{};
        if (!CreateProcessA(self, writableLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &writerStartup,
                            &writer)) {
            std::fprintf(stderr, "watch: cannot start the writer (error %lu)\n", GetLastError());
            return 2;
        }
        CloseHandle(writeEnd);
        WaitForSingleObject(writer.hProcess, INFINITE);
        CloseHandle(writer.hProcess);
        CloseHandle(writer.hThread);
        std::string dead;
        char buffer[512];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            dead.append(buffer, got);
        CloseHandle(readEnd);
        while (!dead.empty() && (dead.back() == '\n' || dead.back() == '\r'))
            dead.pop_back();
        std::string live;
        if (dead.empty() || !platform::win32::CreateTemporaryFileIn(folder, live)) {
            std::fprintf(stderr, "watch: the temporary files could not be made in %s\n", folder.c_str());
            return 2;
        }
        report << "temporary\tdead\t" << dead << '\n' << "temporary\tlive\t" << live << '\n';
    }
    const DWORD start = GetTickCount();
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "watch: cannot start %s (error %lu)\n", program.c_str(), GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);

    HWND dialog = nullptr;
    std::string lastStatus;
    bool statusSeen = false;
    bool childrenSeen = false;
    DWORD waited = WAIT_TIMEOUT;
    while ((waited = WaitForSingleObject(process.hProcess, 5)) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > kTimeoutMs)
            break;
        if (!dialog) {
            Search search{process.dwProcessId, nullptr};
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
            // Seen once it is on the screen, after its initialization.
            if (!search.found || !IsWindowVisible(search.found))
                continue;
            dialog = search.found;
            report << "caption\t" << WindowText(dialog) << '\n';
            RECT window{};
            GetWindowRect(dialog, &window);
            report << "window\t" << window.left << '\t' << window.top << '\t' << window.right - window.left << '\t'
                   << window.bottom - window.top << '\n';
            report << "screen\t" << GetSystemMetrics(SM_CXSCREEN) << '\t' << GetSystemMetrics(SM_CYSCREEN) << '\n';
            RECT client{};
            GetClientRect(dialog, &client);
            report << "client\t" << client.right << '\t' << client.bottom << '\n';
        }
        if (!IsWindow(dialog))
            continue;
        HWND status = GetDlgItem(dialog, kStatusId);
        if (!status)
            continue;
        bool unread = false;
        const std::string text = WindowText(status, &unread);
        // A window destroyed as the program ends reads as no text at all:
        // that is no text the program showed.
        if (unread || (text.empty() && !IsWindow(status)))
            continue;
        if (!statusSeen || text != lastStatus) {
            if (statusSeen && !childrenSeen) {
                // The controls, once the run has begun: the first paint has
                // handed the picture over by then.
                Children children{dialog, &report};
                EnumChildWindows(dialog, DescribeChild, reinterpret_cast<LPARAM>(&children));
                childrenSeen = true;
            }
            report << "status\t" << GetTickCount() - start << '\t' << text << '\n';
            lastStatus = text;
            statusSeen = true;
        }
    }
    if (waited == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        report << "timeout\t" << GetTickCount() - start << '\n';
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    report << "exit\t" << exitCode << '\t' << GetTickCount() - start << '\n';

    std::ofstream out(reportPath, std::ios::binary);
    out << report.str();
    return out ? 0 : 2;
}
