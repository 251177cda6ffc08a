// The installation layout check: the TARGETDLL folder must have at least one
// of the product's known folders beside it.
#include <string_view>

#include "MeronvalSyncDlg.h"
#include "platform/FileFind.h"
#include "platform/Path.h"

namespace {

// Tested in this order, every one of them on every call.
constexpr std::string_view kSiblingFolders[] = {"BIN", "CFG", "TMP", "VUZODEZORO", "DODEDERE"};

// "<sep>..<sep>NAME", appended to the TARGETDLL text as it stands.
std::string SiblingSuffix(std::string_view name)
{
    std::string suffix = platform::EnclosedComponent("..");
    suffix.append(name);
    return suffix;
}

} // namespace

int CMeronvalSyncDlg::CheckInstallLayout(std::string targetDll)
{
    int accepted = 0;
    for (std::string_view name : kSiblingFolders)
        accepted |= DirectoryExists(targetDll + SiblingSuffix(name));
    return accepted;
}

int CMeronvalSyncDlg::DirectoryExists(std::string path)
{
    platform::FileFind finder;
    if (!finder.StartProbe(path))
        return 0;
    finder.Step();
    return finder.IsDirectory() ? 1 : 0;
}
