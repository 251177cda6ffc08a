// A file system that lists no "." and ".." (some FUSE and network file
// systems): a folder that can be opened and read is listed, also when it
// holds nothing, and only what the folder holds is mirrored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "RecordingBackend.h"
#include "SystemCalls.h"
#include "TempTree.h"
#include "platform/FileFind.h"

namespace {

using testing_support::ErrorTexts;
using testing_support::PrintTo;
using testing_support::Recording;
using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::TempTree;
namespace linux_os = platform::linux_os;

dirent* ReaddirWithoutDots(DIR* dir)
{
    for (;;) {
        dirent* entry = linux_os::DefaultSystemCalls().readdir(dir);
        if (entry == nullptr || (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0))
            return entry;
    }
}

// Every listing of the file layer, for as long as it lives, is read as such
// a file system delivers it.
class ListingsWithoutDots {
public:
    ListingsWithoutDots() : m_calls(WithoutDots()), m_scope(m_calls) {}

private:
    static linux_os::SystemCalls WithoutDots()
    {
        linux_os::SystemCalls calls = linux_os::DefaultSystemCalls();
        calls.readdir = ReaddirWithoutDots;
        return calls;
    }
    linux_os::SystemCalls m_calls;
    linux_os::ScopedSystemCalls m_scope;
};

std::vector<std::string> ListedNames(const std::string& folder)
{
    std::vector<std::string> names;
    platform::FileFind finder;
    bool more = finder.StartListing(folder);
    EXPECT_TRUE(more) << finder.LastStatus().Describe();
    while (more) {
        more = finder.Step();
        names.push_back(finder.Name());
    }
    return names;
}

struct ListingCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> listed; // sorted
};

// An empty folder is listed as the Windows finder lists one; a folder with
// entries is listed with those alone.
const ListingCase kListingCases[] = {
    {"empty_folder", {}, {".", ".."}},
    {"folder_with_files", {"a.dll", "b.dll"}, {"a.dll", "b.dll"}},
};

class EmptyListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(EmptyListingTest, AFolderThatOpensIsAStartedListing)
{
    const ListingCase& c = GetParam();
    TempTree tree;
    tree.Dir("src");
    for (const std::string& file : c.files)
        tree.File("src/" + file, "x");
    ListingsWithoutDots fuse;
    std::vector<std::string> listed = ListedNames(tree / "src");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.listed);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyListingTest, ::testing::ValuesIn(kListingCases), testing_support::ByName());

// Empty folders, at the top and below it, mirror without an error.
TEST(EmptyListingMirrorTest, EmptyFoldersAreMirroredWithoutAnError)
{
    TempTree tree;
    tree.Dir("empty");
    tree.File("src/a.dll", "a");
    tree.Dir("src/hollow");
    tree.File("src/sub/b.dll", "b");
    tree.Dir("dst");
    tree.Dir("dst-of-empty");
    const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        ListingsWithoutDots fuse;
        dlg.MirrorTree(tree / "empty", tree / "dst-of-empty");
        dlg.MirrorTree(tree / "src", tree / "dst");
    });
    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_TRUE(rec.Only("pause:").empty());
    EXPECT_TRUE(rec.Only("msgbox:").empty());
    EXPECT_TRUE(std::filesystem::is_empty(tree.Root() / "dst-of-empty"));
    EXPECT_EQ(tree.Read("dst/a.dll"), "a");
    EXPECT_TRUE(std::filesystem::is_directory(tree.Root() / "dst/hollow"));
    EXPECT_TRUE(std::filesystem::is_empty(tree.Root() / "dst/hollow"));
    EXPECT_EQ(tree.Read("dst/sub/b.dll"), "b");
}

} // namespace
