#pragma once
// The Qt window back end of the Linux dialog, with the seams the window tests use.
#include <cstdint>
#include <functional>
#include <memory>

#include "DialogBackend.h"

class QDialog;

namespace platform {

struct QtDialogOptions {
    // How a pause waits once everything pending is painted. Empty: serve the
    // window system's events other than user input until the time is up.
    // Tests record the pause instead and look at the window meanwhile.
    std::function<void(QDialog& window, std::uint32_t milliseconds)> wait;
};

// Null when no display can be opened.
std::unique_ptr<DialogBackend> CreateQtDialogBackend(QtDialogOptions options);

// The window of a Qt back end while it runs modally; null otherwise, and for
// other back ends.
QDialog* QtDialogWindow(const DialogBackend& backend);

} // namespace platform
