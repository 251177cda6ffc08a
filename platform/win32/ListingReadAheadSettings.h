#pragma once
// Which walks read their listings ahead (ListingReadAhead.h). The program
// always runs with the default: walks whose first folder lies on a share.
// Tests under wine, which has no shares, make a local walk read ahead, or
// none, and make the worker's start fail.
namespace platform::win32 {

struct ListingReadAheadSettings {
    enum class Walks {
        OnShares, // a first folder on a share (\\server\share, or a network drive)
        None,
        All,
    };
    Walks walks = Walks::OnShares;
    // The worker thread is taken as not startable, as when CreateThread fails.
    bool bWorkerStartFails = false;
};

// The settings in force; a walk takes them when it starts.
ListingReadAheadSettings CurrentListingReadAheadSettings();

// Other settings for the lifetime of the object; set and restored while no
// walk runs, on the thread that walks.
class ScopedListingReadAheadSettings {
public:
    explicit ScopedListingReadAheadSettings(const ListingReadAheadSettings& settings);
    ~ScopedListingReadAheadSettings();
    ScopedListingReadAheadSettings(const ScopedListingReadAheadSettings&) = delete;
    ScopedListingReadAheadSettings& operator=(const ScopedListingReadAheadSettings&) = delete;

private:
    ListingReadAheadSettings m_previous;
};

} // namespace platform::win32
