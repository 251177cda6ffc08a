#pragma once
// The file layer's one way out: before each copy it calls the hook in place,
// with the number of bytes the copy moves. The dialog front puts a hook here
// while a dialog runs, so that a window that leaves its texts to the next
// frame paints them before a copy that may take long. The file layer itself
// knows nothing of windows.
#include <cstdint>

namespace platform::linux_os {

using BeforeCopyHook = void (*)(std::uint64_t bytes);

// Puts the hook in place for the lifetime of the object and restores the one
// before it afterwards. The mirroring runs on one thread; so does this.
class ScopedBeforeCopyHook {
public:
    explicit ScopedBeforeCopyHook(BeforeCopyHook hook);
    ~ScopedBeforeCopyHook();
    ScopedBeforeCopyHook(const ScopedBeforeCopyHook&) = delete;
    ScopedBeforeCopyHook& operator=(const ScopedBeforeCopyHook&) = delete;

private:
    BeforeCopyHook m_pPrevious;
};

// Calls the hook in place, if any.
void AnnounceCopy(std::uint64_t bytes);

} // namespace platform::linux_os
