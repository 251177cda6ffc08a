// In-process figures for the status line: what one progress text costs the
// run, on the console status view and on the Qt window, when the window
// paints it at most once a display frame (ShowProgress as the mirroring calls
// it) and when it is forced onto the screen at once (as before a copy).
//
// Each benchmark runs inside a live progress dialog: the run's first pause,
// right after the window's first paint, hands control to the timing loop.
// The dialog is given no source folder, so once the loop is done the run
// ends at once with its parameter error (whose pause is skipped too).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "DialogBackend.h"
#include "MeronvalSyncDlg.h"
#include "PauseSkippingBackend.h"

namespace {

enum class Window { Console, Qt };

// Runs body once, inside a live dialog on the given back end. False when the
// back end could not be created (no display for the Qt window).
bool InLiveDialog(Window window, const std::function<void(CMeronvalSyncDlg&)>& body)
{
    std::vector<bench::PauseRecord> pauses;
    CMeronvalSyncDlg* pDlg = nullptr;
    bool created = false;
    bool ran = false;
    platform::SetDialogBackendFactoryForTesting([&]() -> std::unique_ptr<platform::DialogBackend> {
        auto real = window == Window::Qt ? platform::CreateQtDialogBackend() : platform::CreateConsoleDialogBackend();
        if (!real)
            return nullptr;
        created = true;
        return std::make_unique<bench::PauseSkippingBackend>(std::move(real), pauses,
                                                             [&](const bench::PauseRecord&) {
                                                                 if (!ran) {
                                                                     ran = true;
                                                                     body(*pDlg);
                                                                 }
                                                             });
    });
    {
        CMeronvalSyncDlg dlg("", "", "", "", "");
        pDlg = &dlg;
        dlg.DoModal();
    }
    platform::SetDialogBackendFactoryForTesting({});
    return created && ran;
}

// The console view writes each text to standard error; send it nowhere, as
// the benchmark runs of the whole program do.
void SilenceStandardError()
{
    static bool done = false;
    if (!done) {
        done = std::freopen("/dev/null", "w", stderr) != nullptr;
    }
}

void ShowProgressThrottled(benchmark::State& state, Window window)
{
    SilenceStandardError();
    const bool ok = InLiveDialog(window, [&](CMeronvalSyncDlg& dlg) {
        int n = 0;
        for (auto _ : state)
            dlg.ShowProgress("Sincronizando: file" + std::to_string(n++) + ".dll");
    });
    if (!ok)
        state.SkipWithError("no display for the Qt window");
}

void ShowProgressPainted(benchmark::State& state, Window window)
{
    SilenceStandardError();
    const bool ok = InLiveDialog(window, [&](CMeronvalSyncDlg& dlg) {
        int n = 0;
        for (auto _ : state) {
            dlg.ShowProgress("Sincronizando: file" + std::to_string(n++) + ".dll");
            platform::ActiveDialogBackend()->BeforeLongOperation(platform::DialogBackend::kUnknownLength);
        }
    });
    if (!ok)
        state.SkipWithError("no display for the Qt window");
}

BENCHMARK_CAPTURE(ShowProgressThrottled, console, Window::Console);
BENCHMARK_CAPTURE(ShowProgressThrottled, qt, Window::Qt);
BENCHMARK_CAPTURE(ShowProgressPainted, console, Window::Console);
BENCHMARK_CAPTURE(ShowProgressPainted, qt, Window::Qt);

} // namespace

BENCHMARK_MAIN();
