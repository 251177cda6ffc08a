// A stand-in for the main application. It writes down the command line it
// was started with and its working folder ("<command line>\n<working
// folder>") in MERONVAL.started beside itself, and again in its working
// folder when that is another one: two launchers started from their own
// folders on one installation start two stand-ins, whose records beside
// themselves would be one file. It then stays alive until the test drops
// MERONVAL.release beside it (or 60 s pass): a launcher that waited for its
// main application would never end.
#include <windows.h>

#include <string>

namespace {

std::string OwnFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\'));
}

bool WriteWhole(const std::string& path, const std::string& contents)
{
    // Written under another name and moved into place, so the test never
    // reads half a record; the name is this process's own, so that a second
    // stand-in writing the same record does not take it.
    const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(file);
    if (ok && written == contents.size() && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileA(temporary.c_str());
    return false;
}

} // namespace

int main()
{
    const std::string folder = OwnFolder();
    char cwdText[MAX_PATH];
    const DWORD cwdLength = GetCurrentDirectoryA(MAX_PATH, cwdText);
    const std::string cwd(cwdText, cwdLength);
    const std::string record = std::string(GetCommandLineA()) + "\n" + cwd;
    // The working folder's record last: once it is there, this stand-in has
    // nothing more to write beside itself.
    bool ok = WriteWhole(folder + "\\MERONVAL.started", record);
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, cwd.c_str(), -1, folder.c_str(), -1) != CSTR_EQUAL)
        ok = WriteWhole(cwd + (cwd.ends_with('\\') ? "" : "\\") + "MERONVAL.started", record) && ok;
    if (!ok)
        return 1;
    const std::string release = folder + "\\MERONVAL.release";
    for (int i = 0; i < 600 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    return 0;
}
