#pragma once
// A slim reader/writer lock held exclusively for a scope, by the workers
// that read and copy ahead of the walk and by the walk.
#include <windows.h>

namespace platform::win32 {

class CLockGuard {
public:
    explicit CLockGuard(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~CLockGuard() { ReleaseSRWLockExclusive(&m_lock); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    SRWLOCK& m_lock;
};

} // namespace platform::win32
