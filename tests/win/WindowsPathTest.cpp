// The Windows side's text rules for paths, tested natively.
#include <gtest/gtest.h>

#include "WindowsPath.h"

namespace {

struct FolderCase {
    const char* path;
    const char* folder;
};

const FolderCase kFolderCases[] = {
    {"C:\\APP\\DLL\\a.dll", "C:\\APP\\DLL"},
    {"C:\\APP\\DLL/a.dll", "C:\\APP\\DLL"},
    {"DLL\\a.dll", "DLL"},
    // A bare name lies in the current folder, not at the root of the drive.
    {"a.dll", "."},
    {"\\a.dll", ""},
};

TEST(WindowsPathTest, FolderOfIsEverythingBeforeTheLastSeparator)
{
    for (const FolderCase& c : kFolderCases)
        EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
}

} // namespace
