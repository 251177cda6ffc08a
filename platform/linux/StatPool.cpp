#include "StatPool.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "SystemCalls.h"
#include "ThreadSafety.h"

namespace platform::linux_os {

struct StatPool::Impl {
    using Item = Handout;

    Mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue GUARDED_BY(mutex);
    unsigned sleeping GUARDED_BY(mutex) = 0;
    bool stopping GUARDED_BY(mutex) = false;
    // The queue's length, read without the lock by workers about to sleep.
    std::atomic<std::size_t> queued{0};
    // Started before the first task and joined after the last: written only
    // while no worker runs.
    std::vector<std::thread> workers;

    // Taken from the queue at once, so that the workers do not take turns at
    // the lock for every call.
    static constexpr std::size_t kTake = 8;
    // How long a worker with nothing to do watches the queue before it
    // sleeps: the walk hands out its calls in batches a fraction of a
    // millisecond apart, and waking a sleeping worker costs more than that
    // (bench/README.md).
    static constexpr std::chrono::microseconds kWatch{200};

    void Work() EXCLUDES(mutex);
};

void StatPool::Impl::Work()
{
    mutex.Lock();
    for (;;) {
        if (queue.empty() && !stopping) {
            mutex.Unlock();
            const auto until = std::chrono::steady_clock::now() + kWatch;
            while (queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            mutex.Lock();
        }
        while (queue.empty() && !stopping) {
            ++sleeping;
            mutex.Wait(wake);
            --sleeping;
        }
        if (queue.empty())
            break;
        Item items[kTake];
        std::size_t count = 0;
        while (count < kTake && !queue.empty()) {
            items[count++] = queue.front();
            queue.pop_front();
        }
        queued.store(queue.size(), std::memory_order_relaxed);
        mutex.Unlock();
        for (std::size_t i = 0; i < count; ++i) {
            // A task taken back by its owner's thread is already running
            // there or done; its place in the queue is just skipped.
            int expected = StatTask::Queued;
            if (items[i].task->state.compare_exchange_strong(expected, StatTask::Running,
                                                             std::memory_order_acquire))
                Run(*items[i].task);
            // The last touch of the owner's memory.
            items[i].owner->outstanding.fetch_sub(1, std::memory_order_release);
        }
        mutex.Lock();
    }
    mutex.Unlock();
}

namespace {

// The nth thread start from now on fails (0: none), as under a limit on
// processes or without memory for a stack (tests).
std::atomic<unsigned> g_nFailingStart{0};
std::atomic<unsigned> g_nStartsTried{0};

// A thread that cannot be started is no error of the walk: the pool runs
// with the workers it got, and with none the walk makes its calls itself.
bool StartThread(std::vector<std::thread>& threads, std::function<void()> work)
{
    const unsigned nth = g_nStartsTried.fetch_add(1) + 1;
    const unsigned failing = g_nFailingStart.load();
    if (failing != 0 && nth >= failing)
        return false;
    try {
        threads.emplace_back(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

// The process's pool. Joined at exit, so that no worker outlives the table
// it calls through.
struct ProcessPool {
    Mutex mutex;
    std::unique_ptr<StatPool> pool GUARDED_BY(mutex);
};

namespace {

ProcessPool& ThePool()
{
    static ProcessPool s_pool;
    return s_pool;
}

// The writer of copies ahead: a pool of one worker of its own, so that
// copies are written one after another beside the statuses, not in turn
// with them.
ProcessPool& TheCopyWriter()
{
    static ProcessPool s_writer;
    return s_writer;
}

void StopThePool()
{
    for (ProcessPool* process : {&ThePool(), &TheCopyWriter()}) {
        const MutexLock lock(process->mutex);
        process->pool.reset();
    }
}

} // namespace

StatPool::StatPool() : m_pImpl(std::make_unique<Impl>()) {}

StatPool* StatPool::Get(unsigned workers)
{
    return workers == 0 ? nullptr : StartedIn(ThePool(), workers);
}

StatPool* StatPool::CopyWriter()
{
    return StartedIn(TheCopyWriter(), 1);
}

StatPool* StatPool::StartedIn(ProcessPool& process, unsigned workers)
{
    const MutexLock lock(process.mutex);
    if (process.pool == nullptr) {
        std::unique_ptr<StatPool> pool(new StatPool);
        Impl* impl = pool->m_pImpl.get();
        for (unsigned i = 0; i < workers; ++i) {
            if (!StartThread(impl->workers, [impl] { impl->Work(); }))
                break;
        }
        process.pool = std::move(pool);
    }
    return process.pool->Workers() == 0 ? nullptr : process.pool.get();
}

StatPool::~StatPool()
{
    {
        const MutexLock lock(m_pImpl->mutex);
        m_pImpl->stopping = true;
    }
    m_pImpl->wake.notify_all();
    for (std::thread& worker : m_pImpl->workers)
        worker.join();
}

unsigned StatPool::Workers() const
{
    return static_cast<unsigned>(m_pImpl->workers.size());
}

void StatPool::Submit(const Handout* handouts, std::size_t count)
{
    if (count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i)
        handouts[i].owner->outstanding.fetch_add(1, std::memory_order_relaxed);
    bool wakeSome = false;
    {
        const MutexLock lock(m_pImpl->mutex);
        for (std::size_t i = 0; i < count; ++i) {
            handouts[i].task->state.store(StatTask::Queued, std::memory_order_release);
            m_pImpl->queue.push_back(handouts[i]);
        }
        m_pImpl->queued.store(m_pImpl->queue.size(), std::memory_order_relaxed);
        wakeSome = m_pImpl->sleeping > 0;
    }
    if (wakeSome) {
        if (count == 1)
            m_pImpl->wake.notify_one();
        else
            m_pImpl->wake.notify_all();
    }
}

void StatPool::Forget(StatTaskOwner& owner)
{
    std::size_t removed = 0;
    {
        const MutexLock lock(m_pImpl->mutex);
        std::erase_if(m_pImpl->queue, [&](const Impl::Item& item) {
            if (item.owner != &owner)
                return false;
            // No worker has it, and none will: the submitter's again.
            int queued = StatTask::Queued;
            item.task->state.compare_exchange_strong(queued, StatTask::Idle, std::memory_order_relaxed);
            ++removed;
            return true;
        });
        m_pImpl->queued.store(m_pImpl->queue.size(), std::memory_order_relaxed);
    }
    if (removed != 0)
        owner.outstanding.fetch_sub(removed, std::memory_order_relaxed);
    while (owner.outstanding.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

bool StatPool::Claim(StatTask& task)
{
    int state = task.state.load(std::memory_order_acquire);
    if (state == StatTask::Idle)
        return false;
    if (state == StatTask::Queued &&
        task.state.compare_exchange_strong(state, StatTask::Idle, std::memory_order_acquire))
        return false;
    while (task.state.load(std::memory_order_acquire) != StatTask::Done)
        std::this_thread::yield();
    return true;
}

void StatPool::Run(StatTask& task)
{
    task.changes = ChangeCount();
    const int saved = errno;
    // The name itself first: for anything but a link that is already the
    // status the walk's call would give, and the one call it costs; a link
    // is followed by a second.
    task.bThroughLink = false;
    task.error = 0;
    if (task.name != nullptr)
        task.error = Sys().fstatat(task.dirFd, task.name, &task.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (task.name != nullptr && task.error == 0 && S_ISLNK(task.st.st_mode)) {
        task.bThroughLink = true;
        task.error = Sys().fstatat(task.dirFd, task.name, &task.st, 0) == 0 ? 0 : errno;
    }
    if (task.error == 0 && task.followUp != nullptr)
        task.followUp(task);
    errno = saved;
    task.state.store(StatTask::Done, std::memory_order_release);
}

ScopedThreadStartFailure::ScopedThreadStartFailure(unsigned nth)
{
    StopThePool();
    g_nStartsTried = 0;
    g_nFailingStart = nth;
}

ScopedThreadStartFailure::~ScopedThreadStartFailure()
{
    StopThePool();
    g_nFailingStart = 0;
}

} // namespace platform::linux_os
