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

const FolderCase kParentCases[] = {
    {"C:\\APP\\DLL", "C:\\APP"},
    {"C:\\APP\\DLL\\", "C:\\APP"},
    {"C:\\APP", "C:\\"},
    {"C:\\", ""},
    {"\\\\srv\\share\\DLL\\x", "\\\\srv\\share\\DLL"},
    {"\\\\srv\\share\\DLL", "\\\\srv\\share"},
    {"\\\\srv\\share", ""},
    {"DLL\\x", ""}, // not a full path
};

TEST(WindowsPathTest, ParentOfAFullPathStopsAtItsRoot)
{
    for (const FolderCase& c : kParentCases)
        EXPECT_EQ(platform::ParentOfFullPath(c.path), c.folder) << c.path;
}

} // namespace
