#pragma once
// The find functions of the Win32 file layer go through one table of function
// pointers, so that a test can put its own in place and make a listing break
// off (a share that goes away mid-listing) without a file system that does it.
// The default table holds the system's functions.
//
// A search is started with FindFirstFileExA (FindStart): the basic entries,
// without the short 8.3 names that nothing here reads, fetched in large
// batches, so that a share answers a listing in fewer requests. It finds the
// same entries, in the same order and with the same errors, as
// FindFirstFileA.
#include <windows.h>

namespace platform::win32 {

struct FindCalls {
    HANDLE(WINAPI* findFirstFileEx)(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                    LPVOID filter, DWORD flags);
    BOOL(WINAPI* findNextFile)(HANDLE find, LPWIN32_FIND_DATAA data);
    BOOL(WINAPI* findClose)(HANDLE find);
};

// The system's functions.
const FindCalls& DefaultFindCalls();

// The table in force; the finder calls through it.
const FindCalls& Find();

// Starts a search through a table, as the finder and its read-ahead do.
inline HANDLE FindStart(const FindCalls& calls, const char* pattern, WIN32_FIND_DATAA* data)
{
    return calls.findFirstFileEx(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
}

// Puts a table in place for the lifetime of the object and restores the one
// before it afterwards. Meant for tests, which swap tables only while no walk
// runs: the read-ahead's worker calls through the table the walk had in
// force when it asked for the listing, and is done with it when the walk
// ends (ListingReadAhead.h).
class ScopedFindCalls {
public:
    explicit ScopedFindCalls(const FindCalls& calls);
    ~ScopedFindCalls();
    ScopedFindCalls(const ScopedFindCalls&) = delete;
    ScopedFindCalls& operator=(const ScopedFindCalls&) = delete;

private:
    const FindCalls* m_pPrevious;
};

} // namespace platform::win32
