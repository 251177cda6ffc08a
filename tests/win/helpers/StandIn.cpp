// A stand-in for the main application. It writes down the command line it
// was started with and its working folder, beside itself, in
// MERONVAL.started ("<command line>\n<working folder>"), then stays alive until
// the test drops MERONVAL.release beside it (or 60 s pass): a launcher that
// waited for its main application would never end.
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
    // reads half a record.
    const std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == contents.size() &&
           MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int main()
{
    const std::string folder = OwnFolder();
    char cwd[MAX_PATH];
    const DWORD cwdLength = GetCurrentDirectoryA(MAX_PATH, cwd);
    if (!WriteWhole(folder + "\\MERONVAL.started",
                    std::string(GetCommandLineA()) + "\n" + std::string(cwd, cwdLength)))
        return 1;
    const std::string release = folder + "\\MERONVAL.release";
    for (int i = 0; i < 600 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    return 0;
}
