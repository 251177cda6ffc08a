/*
 * Decides whether a file status taken earlier in a walk is still good, by checking the walk's own
 * recorded changes. RecordedChange notes the change count when built and records the interval when
 * destroyed; CannotHaveChanged then needs such intervals to cover the whole span since the status
 * was taken.
 */
#include "WalkChanges.h"

#include "SystemCalls.h"
#include "WalkState.h"

namespace platform::linux_os {

namespace {

bool IsTemporaryLike(std::string_view name)
{
    return !name.empty() && name.front() == '.';
}

} // namespace

bool WalkChanges::CannotHaveChanged(const FolderId& folder, std::string_view name, const struct stat& st,
                                    bool bThroughLink, std::uint64_t since, std::uint64_t now) const
{
    if (since == now)
        return true;
    // What a link leads to may be anything the walk wrote.
    if (bThroughLink)
        return false;
    std::uint64_t accounted = since;
    for (const Change& change : m_changes) {
        if (change.after <= accounted)
            continue;
        // With since 5 and now 9, records 5 to 7 and 7 to 9 join up; 5 to 7 and 8 to 9 leave 7 to
        // 8 unexplained.
        if (change.before > accounted)
            return false; // a change between the two that no record explains
        const bool bInFolder = change.folder == folder && !name.empty() &&
                               (name == change.name || IsTemporaryLike(name));
        const bool bOfTheFolderItself = S_ISDIR(st.st_mode) && IdOf(st) == change.folder;
        if (bInFolder || bOfTheFolderItself)
            return false;
        accounted = change.after;
        if (accounted >= now)
            return true;
    }
    return accounted >= now;
}

void WalkChanges::Record(std::uint64_t before, std::uint64_t after, const FolderId& folder, std::string_view name)
{
    if (after == before)
        return;
    if (m_changes.size() == kKept)
        m_changes.pop_front();
    m_changes.push_back({before, after, folder, std::string(name)});
}

// Keeps only a view of name, so its text must outlive this object.
RecordedChange::RecordedChange(const FolderId& folder, std::string_view name)
    : m_folder(folder), m_name(name), m_nBefore(ChangeCount())
{
}

RecordedChange::~RecordedChange()
{
    WalkState::OfThisThread().changes.Record(m_nBefore, ChangeCount(), m_folder, m_name);
}

} // namespace platform::linux_os
