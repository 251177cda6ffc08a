// The Windows finder over a listing that breaks off, through the find
// functions' table: the entry fetched before the failure is delivered by its
// own Step, and the failure is thrown by the Step after it, as on Linux. Run
// under wine; prints each failed check and exits with 1 when there was one.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FindCalls.h"
#include "platform/FileFind.h"

namespace platform {
// The message box's owner; this program shows none.
HWND ActiveDialogWindow()
{
    return nullptr;
}
} // namespace platform

namespace {

int g_nFailures = 0;

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        ++g_nFailures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

// A listing as a share delivers it: these names, then the error (or the end).
struct ScriptedListing {
    std::vector<std::string> names;
    DWORD endError = ERROR_NO_MORE_FILES;
    std::size_t nNext = 0;
    int nOpen = 0;
};

ScriptedListing* g_pListing = nullptr;
const HANDLE kFindHandle = reinterpret_cast<HANDLE>(0x5eed);

void FillEntry(LPWIN32_FIND_DATAA data, const std::string& name)
{
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = name == "." || name == ".." ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    lstrcpynA(data->cFileName, name.c_str(), MAX_PATH);
}

HANDLE WINAPI ScriptedFirst(LPCSTR, FINDEX_INFO_LEVELS, LPVOID found, FINDEX_SEARCH_OPS, LPVOID, DWORD)
{
    const auto data = static_cast<LPWIN32_FIND_DATAA>(found);
    ScriptedListing& listing = *g_pListing;
    if (listing.names.empty()) {
        SetLastError(listing.endError);
        return INVALID_HANDLE_VALUE;
    }
    listing.nNext = 1;
    ++listing.nOpen;
    FillEntry(data, listing.names[0]);
    return kFindHandle;
}

BOOL WINAPI ScriptedNext(HANDLE, LPWIN32_FIND_DATAA data)
{
    ScriptedListing& listing = *g_pListing;
    if (listing.nNext >= listing.names.size()) {
        SetLastError(listing.endError);
        return FALSE;
    }
    FillEntry(data, listing.names[listing.nNext++]);
    return TRUE;
}

BOOL WINAPI ScriptedClose(HANDLE)
{
    --g_pListing->nOpen;
    return TRUE;
}

const platform::win32::FindCalls kScripted = {ScriptedFirst, ScriptedNext, ScriptedClose};

struct Case {
    const char* name;
    std::vector<std::string> names;
    DWORD endError;
};

// Each case walks the listing the way the mirroring does: every entry
// delivered before the failure, then the failure, or the plain end.
void Run(const Case& c)
{
    ScriptedListing listing{c.names, c.endError};
    g_pListing = &listing;
    platform::win32::ScopedFindCalls scope(kScripted);
    const std::string folder = "C:\\src";
    const std::string at = std::string(c.name) + ": ";

    std::vector<std::string> delivered;
    bool thrown = false;
    {
        platform::FileFind finder;
        bool more = finder.StartListing(folder);
        Check(more, at + "the listing starts");
        try {
            while (more) {
                more = finder.Step();
                delivered.push_back(finder.Name());
            }
        } catch (const platform::FileException& e) {
            thrown = true;
            Check(e.Cause().Code() == static_cast<int>(c.endError), at + "the cause is the listing's error");
            Check(e.Path() == folder, at + "the exception names the folder");
            const std::string prefix = "No se pudo leer la carpeta " + folder + ": ";
            const std::string description = e.Description();
            Check(description.rfind(prefix, 0) == 0 && description.size() > prefix.size(),
                  at + "the description: " + description);
            std::printf("%s%s\n", at.c_str(), description.c_str());
        }
    }
    Check(delivered == c.names, at + "every entry fetched before the end is delivered");
    Check(thrown == (c.endError != ERROR_NO_MORE_FILES), at + "thrown exactly when the listing broke off");
    Check(listing.nOpen == 0, at + "the search is closed");
    g_pListing = nullptr;
}

} // namespace

int main()
{
    const Case cases[] = {
        {"breaks_off_after_a_file", {".", "..", "a.dll", "b.dll"}, ERROR_NETNAME_DELETED},
        {"breaks_off_after_the_first_entry", {"."}, ERROR_ACCESS_DENIED},
        {"ends_normally", {".", "..", "a.dll"}, ERROR_NO_MORE_FILES},
    };
    for (const Case& c : cases)
        Run(c);
    std::printf(g_nFailures == 0 ? "all checks passed\n" : "%d checks failed\n", g_nFailures);
    return g_nFailures == 0 ? 0 : 1;
}
