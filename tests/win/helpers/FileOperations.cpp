// Runs one operation of the Windows file layer and prints its outcome, so
// that the wine tests can try the layer on folders they lay out themselves:
//
//   fileops.exe mkdir <folder>               prints the status code (0: done)
//   fileops.exe inside <folder> <ancestor>   prints 1 or 0
#include <cstdio>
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
    std::fprintf(stderr, "usage: fileops.exe mkdir <folder> | inside <folder> <ancestor>\n");
    return 2;
}
