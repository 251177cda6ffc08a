#pragma once
// A small pool of threads that take file-status calls off the walk's thread.
// A task is one status call (a folder descriptor and a name), and optionally
// a follow-up that its submitter hands along, run on the same worker right
// after a call that succeeded (the folder read of the sweep); or the
// follow-up alone (a folder of a share read ahead). A worker makes
// the call through the system-call table and leaves the result in the task.
// The pool knows nothing of what the tasks are for.
//
// The walk's thread takes back a task that no worker has started yet and
// makes the call itself, so that it never waits behind a long queue; a task
// that a worker has started is waited for, which is never longer than the
// call and its follow-up.
//
// Tasks are owned by their submitter: before that memory goes, the submitter
// withdraws everything it handed over and waits until no worker touches it
// (Forget).
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::linux_os {

struct StatTask {
    // A task's states, and who moves it from one to the next:
    //
    //          Submit (submitter)          a worker takes it
    //   Idle ---------------------> Queued -----------------> Running
    //    ^  ^                         |                          |
    //    |  |   Claim: taken back     |                          | the call and its
    //    |  +---(submitter; it then --+                          | follow-up made
    //    |       makes the call itself)                          v
    //    +------------------- result used or dropped ------- Done
    //                         (submitter)
    //
    // Only Queued -> Running (a worker) and Queued -> Idle (the submitter's
    // Claim) can race; both are one compare-and-swap, so exactly one wins.
    // Everything else in the task is written by the one side that owns the
    // state it is in: the submitter while Idle or Done, the worker while
    // Running.
    enum State : int { Idle, Queued, Running, Done };

    std::atomic<int> state{Idle};
    // Set before the task is handed over. A null name: no status call, the
    // follow-up alone.
    int dirFd = -1;
    const char* name = nullptr;
    // Run by the worker after the call succeeded (or alone), before the task
    // is Done; null: the status alone.
    void (*followUp)(StatTask& task) = nullptr;
    // Set by whoever runs it, before state becomes Done.
    int error = 0;               // 0, or the errno of the failed call
    std::uint64_t changes = 0;   // ChangeCount() read just before the call
    struct stat st {};           // following a link, as the walk's call does
    bool bThroughLink = false;   // the name is a symbolic link
};

// How many tasks of one owner the pool still holds or runs.
struct StatTaskOwner {
    std::atomic<std::size_t> outstanding{0};
};

struct ProcessPool;

class StatPool {
public:
    // The process's pool, started on first use with the given number of
    // workers (the number asked for first stays), or as many of them as
    // could be started; nullptr when none could, or for 0.
    static StatPool* Get(unsigned workers);
    // The process's writer of copies ahead (CopyAhead.h): one worker of its
    // own, started on first use; nullptr when it could not be.
    static StatPool* CopyWriter();
    ~StatPool();
    StatPool(const StatPool&) = delete;
    StatPool& operator=(const StatPool&) = delete;

    // A task handed over, with the owner it counts for.
    struct Handout {
        StatTask* task;
        StatTaskOwner* owner;
    };
    // Hands the tasks over, under one lock; each must be Idle or Done, and
    // becomes Queued.
    void Submit(const Handout* handouts, std::size_t count);
    // Removes every task of the owner from the queue (they are Idle again)
    // and waits until no worker is running one of them.
    void Forget(StatTaskOwner& owner);

    unsigned Workers() const;

    // Waits for the task if a worker has started it and returns true: its
    // result is in the task. A task no worker has started yet is taken back
    // (Idle again) and false returned, as for one never handed over: the
    // caller then makes the call itself, and no call is made twice.
    static bool Claim(StatTask& task);
    // The call itself, through the system-call table, and its follow-up.
    static void Run(StatTask& task);

private:
    StatPool();
    static StatPool* StartedIn(ProcessPool& process, unsigned workers);
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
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
