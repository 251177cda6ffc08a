#include "StatPool.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

#include "AbandonedTemporaryFiles.h"
#include "SystemCalls.h"
#include "platform/Path.h"

namespace platform::linux_os {

struct StatPool::Impl {
    struct Item {
        StatTask* task;
        StatTaskOwner* owner;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    // The queue's length, read without the lock by workers about to sleep.
    std::atomic<std::size_t> queued{0};
    unsigned sleeping = 0;
    bool stopping = false;
    std::vector<std::thread> workers;

    static constexpr std::size_t kTake = 8;

    void Work();
};

void StatPool::Impl::Work()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (queue.empty() && !stopping) {
            // The walk hands out its calls in batches, a fraction of a
            // millisecond apart: waiting for the next one briefly costs less
            // than being woken, which took a fifth of the walk's time.
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        while (queue.empty() && !stopping) {
            ++sleeping;
            wake.wait(lock);
            --sleeping;
        }
        if (queue.empty())
            return;
        // A few at a time, so that the workers do not take turns at the
        // lock for every call.
        Item items[kTake];
        std::size_t count = 0;
        while (count < kTake && !queue.empty()) {
            items[count++] = queue.front();
            queue.pop_front();
        }
        queued.store(queue.size(), std::memory_order_relaxed);
        lock.unlock();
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
        lock.lock();
    }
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

// The process's pool. Joined at exit, so that no worker outlives the table
// it calls through.
struct ProcessPool {
    std::mutex mutex;
    std::unique_ptr<StatPool> pool;
    ~ProcessPool() { pool.reset(); }
};

ProcessPool& ThePool()
{
    static ProcessPool s_pool;
    return s_pool;
}

} // namespace

StatPool* StatPool::Get(unsigned workers)
{
    if (workers == 0)
        return nullptr;
    ProcessPool& process = ThePool();
    std::lock_guard lock(process.mutex);
    if (process.pool == nullptr) {
        std::unique_ptr<StatPool> pool(new StatPool);
        pool->m_pImpl = new Impl;
        for (unsigned i = 0; i < workers; ++i) {
            if (!StartThread(pool->m_pImpl->workers, [impl = pool->m_pImpl] { impl->Work(); }))
                break;
        }
        process.pool = std::move(pool);
    }
    return process.pool->Workers() == 0 ? nullptr : process.pool.get();
}

StatPool::~StatPool()
{
    {
        std::lock_guard lock(m_pImpl->mutex);
        m_pImpl->stopping = true;
    }
    m_pImpl->wake.notify_all();
    for (std::thread& worker : m_pImpl->workers)
        worker.join();
    delete m_pImpl;
}

ScopedThreadStartFailure::ScopedThreadStartFailure(unsigned nth)
{
    ThePool().pool.reset();
    g_nStartsTried = 0;
    g_nFailingStart = nth;
}

ScopedThreadStartFailure::~ScopedThreadStartFailure()
{
    ThePool().pool.reset();
    g_nFailingStart = 0;
}

unsigned StatPool::Workers() const
{
    return static_cast<unsigned>(m_pImpl->workers.size());
}

void StatPool::Submit(StatTaskOwner& owner, StatTask* const* tasks, std::size_t count)
{
    if (count == 0)
        return;
    owner.outstanding.fetch_add(count, std::memory_order_relaxed);
    bool wakeSome = false;
    {
        std::lock_guard lock(m_pImpl->mutex);
        for (std::size_t i = 0; i < count; ++i) {
            tasks[i]->state.store(StatTask::Queued, std::memory_order_release);
            m_pImpl->queue.push_back({tasks[i], &owner});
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
        std::lock_guard lock(m_pImpl->mutex);
        std::erase_if(m_pImpl->queue, [&](const Impl::Item& item) {
            const bool mine = item.owner == &owner;
            removed += mine ? 1 : 0;
            return mine;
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
    task.error = Sys().fstatat(task.dirFd, task.name, &task.st, 0) == 0 ? 0 : errno;
    task.scanned = false;
    if (task.error == 0 && task.scanIn != nullptr && S_ISDIR(task.st.st_mode))
        task.scanned = FindTemporaryNames(JoinPath(*task.scanIn, task.name), &task.scanNames);
    errno = saved;
    task.state.store(StatTask::Done, std::memory_order_release);
}

} // namespace platform::linux_os
