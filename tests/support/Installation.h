#pragma once
// The smallest installation the launcher accepts as one: its library folder
// DLL, the target, with one of the folders it knows beside it.
#include <filesystem>
#include <string>

#include "TempTree.h"

namespace testing_support {

struct Installation {
    std::filesystem::path folder; // <root>/inst
    std::filesystem::path dll;    // <root>/inst/DLL, the target
    std::filesystem::path beside; // <root>/inst/BIN
};

// Makes <folder>/DLL and <folder>/<beside> below the tree's root: "inst" and
// BIN unless another folder the launcher knows (CFG, TMP, ...) or another
// place is asked for.
inline Installation MakeInstallation(const TempTree& tree, const std::string& beside = "BIN",
                                     const std::string& folder = "inst")
{
    tree.Dir(folder + "/DLL");
    tree.Dir(folder + "/" + beside);
    return {tree.Root() / folder, tree.Root() / folder / "DLL", tree.Root() / folder / beside};
}

} // namespace testing_support
