// Runs one operation of the Windows file layer and prints its outcome, so
// that the wine tests can try the layer on folders they lay out themselves:
//
//   fileops.exe mkdir <folder>               prints the status code (0: done)
//   fileops.exe inside <folder> <ancestor>   prints 1 or 0
//   fileops.exe copy <source> <target> <ms>  prints the copy's status code;
//                                            the target, when there is one,
//                                            is held open meanwhile for that
//                                            long, or (-1) until the copy ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/FolderRelation.h"

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "mkdir") == 0) {
        std::printf("%d\n", platform::MakeDirectory(argv[2]).Code());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "inside") == 0) {
        std::printf("%d\n", platform::IsSameOrInside(argv[2], argv[3]) ? 1 : 0);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "copy") == 0) {
        // Held as a reader that lets others read, write and delete holds
        // it: the least a scanner or a second copy's handle would ask.
        const HANDLE held = CreateFileA(argv[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const long holdMs = std::atol(argv[4]);
        HANDLE releaser = nullptr;
        if (held != INVALID_HANDLE_VALUE && holdMs >= 0) {
            struct Release {
                HANDLE file;
                DWORD ms;
            };
            static Release release;
            release = {held, static_cast<DWORD>(holdMs)};
            releaser = CreateThread(
                nullptr, 0,
                [](void* param) -> DWORD {
                    const auto* r = static_cast<Release*>(param);
                    Sleep(r->ms);
                    CloseHandle(r->file);
                    return 0;
                },
                &release, 0, nullptr);
        }
        std::printf("%d\n", platform::CopyFileOver(argv[2], argv[3]).Code());
        if (releaser) {
            WaitForSingleObject(releaser, INFINITE);
            CloseHandle(releaser);
        } else if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: fileops.exe mkdir <folder> | inside <folder> <ancestor> | "
                         "copy <source> <target> <ms>\n");
    return 2;
}
