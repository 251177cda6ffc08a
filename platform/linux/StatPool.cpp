#include "StatPool.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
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

StatPool* StatPool::Get(unsigned workers)
{
    if (workers == 0)
        return nullptr;
    // Joined at exit, so that no worker outlives the table it calls through.
    struct Holder {
        StatPool pool;
        Impl impl;
        explicit Holder(unsigned n)
        {
            pool.m_pImpl = &impl;
            for (unsigned i = 0; i < n; ++i)
                impl.workers.emplace_back([this] { impl.Work(); });
        }
        ~Holder()
        {
            {
                std::lock_guard lock(impl.mutex);
                impl.stopping = true;
            }
            impl.wake.notify_all();
            for (std::thread& worker : impl.workers)
                worker.join();
        }
    };
    static Holder s_holder(workers);
    return &s_holder.pool;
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
