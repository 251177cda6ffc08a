#pragma once
// Whether walks copy ahead (CopyAhead.h). The program always runs with the
// default: every walk does. Tests under wine turn it off to have the walk
// that makes each copy itself to compare with, make the worker's start
// fail, and change a source right after its copy was made ahead.
#include <string>

namespace platform::win32 {

struct CopyAheadSettings {
    bool bCopiesAhead = true;
    // The worker thread is taken as not startable, as when CreateThread fails.
    bool bWorkerStartFails = false;
    // Called on the worker right after it has made a copy ahead, with the
    // copy's source and target.
    void (*pfnPrepared)(const std::string& source, const std::string& target) = nullptr;
};

// The settings in force; a walk takes them when it starts.
CopyAheadSettings CurrentCopyAheadSettings();

// Other settings for the lifetime of the object; set and restored while no
// walk runs, on the thread that walks.
class CScopedCopyAheadSettings {
public:
    explicit CScopedCopyAheadSettings(const CopyAheadSettings& settings);
    ~CScopedCopyAheadSettings();
    CScopedCopyAheadSettings(const CScopedCopyAheadSettings&) = delete;
    CScopedCopyAheadSettings& operator=(const CScopedCopyAheadSettings&) = delete;

private:
    CopyAheadSettings m_previous;
};

} // namespace platform::win32
