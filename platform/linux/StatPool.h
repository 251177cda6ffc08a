#pragma once
// A small pool of threads that take file-status calls off the walk's thread.
// The walk hands it tasks (a folder descriptor and a name); a worker makes the
// call through the system-call table and leaves the result in the task. The
// walk's thread takes back a task that no worker has started yet and makes
// the call itself, so that it never waits behind a long queue; a task that a
// worker has started is waited for, which is never longer than the one call.
//
// Tasks are owned by their caller (StatPrefetch keeps them in a ring that
// lives as long as its listing): before that memory goes, the caller
// withdraws everything it handed over and waits until no worker touches it
// (Forget).
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::linux_os {

struct StatTask {
    enum State : int { Idle, Queued, Running, Done };

    std::atomic<int> state{Idle};
    // Set before the task is handed over.
    int dirFd = -1;
    const char* name = nullptr;
    // The folder dirFd stands for, by its text, when a name there that turns
    // out to be a folder is also to be read for what killed copies left in
    // it (FindTemporaryNames); null: the status alone.
    const std::string* scanIn = nullptr;
    // Set by whoever runs it, before state becomes Done.
    int error = 0;               // 0, or the errno of the failed call
    std::uint64_t changes = 0;   // ChangeCount() read just before the call
    struct stat st {};
    // The folder was read, to its end, and these are its temporary names.
    bool scanned = false;
    std::vector<std::string> scanNames;
};

// How many tasks of one owner the pool still holds or runs.
struct StatTaskOwner {
    std::atomic<std::size_t> outstanding{0};
};

class StatPool {
public:
    // The process's pool, started on first use with the given number of
    // workers (the number asked for first stays), or as many of them as
    // could be started; nullptr when none could, or for 0.
    static StatPool* Get(unsigned workers);
    ~StatPool();
    StatPool(const StatPool&) = delete;
    StatPool& operator=(const StatPool&) = delete;

    // Hands the tasks over; each must be Idle or Done, and becomes Queued.
    void Submit(StatTaskOwner& owner, StatTask* const* tasks, std::size_t count);
    // Removes every task of the owner from the queue and waits until no
    // worker is running one of them.
    void Forget(StatTaskOwner& owner);

    unsigned Workers() const;

    // Waits for the task if a worker has started it and returns true: its
    // result is in the task. A task no worker has started yet is taken back
    // (Idle again) and false returned, as for one never handed over: the
    // caller then makes the call itself, and no call is made twice.
    static bool Claim(StatTask& task);
    // The call itself, through the system-call table.
    static void Run(StatTask& task);

private:
    StatPool() = default;
    struct Impl;
    Impl* m_pImpl = nullptr;
};

// For tests: the process's pool is stopped, and started again on its next
// use with the nth thread start (1: the first) failing, and every one after
// it; stopped again at the end of the scope. Only while no walk runs.
class ScopedThreadStartFailure {
public:
    explicit ScopedThreadStartFailure(unsigned nth);
    ~ScopedThreadStartFailure();
    ScopedThreadStartFailure(const ScopedThreadStartFailure&) = delete;
    ScopedThreadStartFailure& operator=(const ScopedThreadStartFailure&) = delete;
};

} // namespace platform::linux_os
