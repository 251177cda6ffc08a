#pragma once
// Which lock guards what, written where it is declared and checked by clang
// (-Wthread-safety, scripts/check-thread-safety): GUARDED_BY on a member that
// only a holder of that mutex may touch, REQUIRES on a function that is
// called with it held. Other compilers read the annotations as nothing.
//
// std::mutex carries no annotations in libstdc++, so the layer's locks are
// this Mutex and its scoped MutexLock.
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MERONVAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MERONVAL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MERONVAL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MERONVAL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MERONVAL_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) MERONVAL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) MERONVAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) MERONVAL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MERONVAL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace platform::linux_os {

class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    // Sleeps until woken, the mutex released meanwhile and held again on
    // return (spurious wake-ups included: wait in a loop).
    void Wait(std::condition_variable& wake) REQUIRES(this)
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
        wake.wait(lock);
        lock.release();
    }

private:
    std::mutex m_mutex;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() RELEASE() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

} // namespace platform::linux_os
