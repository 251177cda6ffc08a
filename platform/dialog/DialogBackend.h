#pragma once
// The Linux side of the dialog: one front (Dialog, StaticControl, PaintContext)
// over interchangeable back ends: the Qt window, the console status view for
// machines without a display, and recording stand-ins in the tests.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/DialogTemplate.h"
#include "platform/Window.h"

namespace platform {

// How a back end calls into the dialog it shows.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // After the controls exist, before the window is first shown.
    virtual void InitDialog() = 0;
    // The dialog's own paint handling (OnPaint).
    virtual void Paint() = 0;
    virtual IconHandle QueryDragIcon() = 0;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;

    // Creates the window from the template, calls InitDialog, shows it and
    // runs until EndDialog; returns the result, or -1 when no window could
    // be created.
    virtual int RunModal(const DialogTemplate& tmpl, DialogEvents& events) = 0;
    virtual void EndDialog(int result) = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetIcon(IconHandle icon, bool bigIcon) = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual void SetControlBitmap(int id, BitmapHandle bitmap) = 0;

    // The default painting of the dialog (CDialog::OnPaint).
    virtual void DefaultPaint() = 0;
    virtual void RedrawNow() = 0;
    virtual void UpdateNow() = 0;
    virtual bool IsMinimized() const = 0;
    virtual Size ClientSize() const = 0;
    virtual void EraseIconBackground() = 0;
    virtual void DrawIcon(int x, int y, IconHandle icon) = 0;

    // The file-error message box with its OK button.
    virtual void ShowMessageBox(const std::string& text) = 0;
    // Blocks for the pause; the window stays painted, no input is served.
    virtual void Pause(std::uint32_t milliseconds) = 0;
    // Called before work that may take long: a copy, with the number of
    // bytes it moves, or kUnknownLength. A back end whose paint costs more
    // than a short copy may leave a text that is not a frame old to its next
    // paint; before anything longer, whatever text has not yet been painted
    // is painted now.
    static constexpr std::uint64_t kUnknownLength = UINT64_MAX;
    virtual void BeforeLongOperation(std::uint64_t bytes) = 0;
};

using DialogBackendFactory = std::function<std::unique_ptr<DialogBackend>()>;

// The back end of the dialog that is running modally, or null.
DialogBackend* ActiveDialogBackend();

// Picks the back end for a new modal run: the Qt window when a display can
// be opened, the console status view otherwise.
std::unique_ptr<DialogBackend> CreateDialogBackend();
// Tests put their own back end in place; an empty factory restores the default.
void SetDialogBackendFactoryForTesting(DialogBackendFactory factory);

// Provided by the two real back ends.
std::unique_ptr<DialogBackend> CreateConsoleDialogBackend();
// The console view on another stream and clock (tests); a plain function,
// as the clock is read on every status text.
using ConsoleClock = std::chrono::steady_clock::time_point (*)();
std::unique_ptr<DialogBackend> CreateConsoleDialogBackend(std::FILE* out, ConsoleClock clock);
// Null when no display can be opened.
std::unique_ptr<DialogBackend> CreateQtDialogBackend();

} // namespace platform
