#pragma once
// How far ahead of the walk a listing hands out its names' status calls.
//
// A status taken ahead is of no use once the walk has written something
// since (ListingPrefetch.h). A walk that writes again and again (a fresh
// copy) would only keep the workers busy for nothing, and their look-ups of
// missing names in the folder being written slowed its copies (bench/
// README.md). So after each outdated status the next names, as many as
// outdated statuses came one after the other (doubling, up to a limit), are
// left to the walk's own calls, and then a small window is handed out anew,
// doubling each time as many statuses as it holds were used.
//
// A walk that writes all the time does so in every folder: a listing starts
// with the window the thread's last listing of the walk left (WalkState.h).
#include <algorithm>
#include <cstddef>

namespace platform::linux_os {

class ReadAheadWindow {
public:
    static constexpr std::size_t kMaxAhead = 128; // names whose calls are handed out
    static constexpr std::size_t kMinAhead = 4;   // after an outdated status, grows again
    static constexpr std::size_t kMaxLeft = 128;  // names left to the walk at most

    // Names after the current one whose calls are handed out.
    std::size_t Ahead() const { return m_nAhead; }
    // Names after the current one left to the walk's own calls.
    std::size_t LeftToTheWalk() const { return m_nLeft; }

    // A status taken ahead was good and used.
    void Used()
    {
        m_nLeft = 0;
        if (++m_nUsed >= m_nAhead && m_nAhead < kMaxAhead) {
            m_nAhead *= 2;
            m_nUsed = 0;
        }
    }

    // A status taken ahead was older than a write of the walk.
    void Outdated()
    {
        m_nLeft = std::min<std::size_t>(m_nLeft == 0 ? 1 : m_nLeft * 2, kMaxLeft);
        m_nAhead = kMinAhead;
        m_nUsed = 0;
    }

    // A run of outdated statuses, or of the walk's writes, has ended: no
    // names after the current one are left to the walk any more.
    void RunEnded() { m_nLeft = 0; }

    // The window a new listing starts with: this one's size, none used yet.
    ReadAheadWindow ForNextListing() const
    {
        ReadAheadWindow next = *this;
        next.m_nUsed = 0;
        return next;
    }

private:
    std::size_t m_nAhead = kMaxAhead;
    std::size_t m_nLeft = 0;
    std::size_t m_nUsed = 0; // statuses used since the window last changed
};

} // namespace platform::linux_os
