#pragma once
// The find functions of the Win32 file layer go through one table of function
// pointers, so that a test can put its own in place and make a listing break
// off (a share that goes away mid-listing) without a file system that does it.
// The default table holds the system's functions.
#include <windows.h>

namespace platform::win32 {

struct FindCalls {
    HANDLE(WINAPI* findFirstFile)(LPCSTR pattern, LPWIN32_FIND_DATAA data);
    BOOL(WINAPI* findNextFile)(HANDLE find, LPWIN32_FIND_DATAA data);
    BOOL(WINAPI* findClose)(HANDLE find);
};

// The system's functions.
const FindCalls& DefaultFindCalls();

// The table in force; the finder calls through it.
const FindCalls& Find();

// Puts a table in place for the lifetime of the object and restores the one
// before it afterwards. Meant for tests, which list on one thread.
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
