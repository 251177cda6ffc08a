// NOTE: Windows resolves "." and ".." by the text, so the folders above a
// folder are the ones its full path names; each is compared by its file id
// (volume and file index), so that another spelling of the same folder (a
// mapped drive and its share, a short name) is the same folder.
#include <windows.h>

#include <compare>
#include <set>

#include "WindowsPath.h"
#include "platform/FolderRelation.h"

namespace platform {

namespace {

struct FolderId {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    auto operator<=>(const FolderId&) const = default;
};

bool IdOf(const std::string& folder, FolderId& id)
{
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder; no access beyond its
    // attributes is asked for.
    const HANDLE handle = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool bRead = GetFileInformationByHandle(handle, &info) != 0;
    const DWORD error = bRead ? ERROR_DIRECTORY : GetLastError();
    CloseHandle(handle);
    if (!bRead || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(error);
        return false;
    }
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The full path, in a buffer of the length the system asks for.
std::string FullPathOf(const std::string& path)
{
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::string full(needed, '\0');
    const DWORD written = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed)
        return {};
    full.resize(written);
    return full;
}

} // namespace

bool IsSameOrInside(const std::string& folder, const std::string& ancestorFolder)
{
    FolderId ancestor;
    if (!IdOf(ancestorFolder, ancestor))
        return false;
    for (std::string current = FullPathOf(folder); !current.empty(); current = ParentOfFullPath(current)) {
        FolderId id;
        if (!IdOf(current, id))
            return false;
        if (id == ancestor)
            return true;
    }
    return false;
}

struct FolderSet::Impl {
    std::set<FolderId> folders;
};

FolderSet::FolderSet() : m_pImpl(std::make_unique<Impl>()) {}
FolderSet::~FolderSet() = default;

Status FolderSet::Add(const std::string& folder)
{
    FolderId id;
    if (!IdOf(folder, id))
        return Status::Failure(static_cast<int>(GetLastError()));
    m_pImpl->folders.insert(id);
    return Status::Ok();
}

bool FolderSet::Contains(const std::string& folder) const
{
    if (m_pImpl->folders.empty())
        return false;
    FolderId id;
    return IdOf(folder, id) && m_pImpl->folders.count(id) != 0;
}

void FolderSet::Clear()
{
    m_pImpl->folders.clear();
}

} // namespace platform
