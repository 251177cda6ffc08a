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

// Which paths lie on a share by their text, and the drive letter of the
// others, the two things the finder asks of a walk's first folder.
struct VolumeCase {
    const char* path;
    bool bShare;
    char drive;
};

const VolumeCase kVolumeCases[] = {
    {"\\\\srv\\share\\DLL", true, 0},
    {"//srv/share", true, 0},
    {"\\\\?\\UNC\\srv\\share\\DLL", true, 0},
    {"\\\\?\\unc\\srv\\share", true, 0},
    {"\\\\?\\C:\\DLL", false, 'C'},
    {"\\\\.\\C:\\DLL", false, 0},
    {"\\\\?\\UNC\\", false, 0},
    {"\\\\\\x", false, 0},
    {"C:\\APP\\DLL", false, 'C'},
    {"z:", false, 'z'},
    {"\\APP\\DLL", false, 0},
    {"DLL", false, 0},
};

TEST(WindowsPathTest, ShareOrDriveByText)
{
    for (const VolumeCase& c : kVolumeCases) {
        EXPECT_EQ(platform::IsSharePath(c.path), c.bShare) << c.path;
        EXPECT_EQ(platform::DriveLetterOf(c.path), c.drive) << c.path;
    }
}

} // namespace
