// The benchmark driver: one synchronization run of the launcher's own
// progress dialog (CMeronvalSyncDlg: its first paint, the layout check,
// MirrorTree, the closing text), on the console status view or on the Qt
// window, with the run's fixed pauses skipped.
//
//   meronval-bench-mirror console|qt SOURCE TARGET
//
// TARGET must sit in an installation (a BIN folder beside it), as for the
// launcher. The process fails (exit 1) unless the run ended the way a clean
// mirroring ends, so that a benchmark never times a run that went wrong.
//
// Environment, read by this driver only:
//   MERONVAL_BENCH_REPORT=FILE   append one line of in-process figures to FILE
//   MERONVAL_BENCH_EXIT_AT_FIRST_PAINT=1
//                                end the process at once when the window is
//                                first painted (the run's first pause comes
//                                right after it), so that the time of the
//                                whole process is the time to first paint
//   MERONVAL_BENCH_STAT_WORKERS=N
//                                the file layer's workers for file statuses
//                                taken ahead (0: the walk makes every call
//                                itself), instead of the machine's choice
//   MERONVAL_BENCH_COPIES_AHEAD=0
//                                the workers write no copies ahead
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DialogBackend.h"
#include "MeronvalSyncDlg.h"
#include "PauseSkippingBackend.h"
#include "StatPrefetchSettings.h"

namespace {

constexpr char kSuccessText[] = "Espere mientras se carga la aplicación.";
// A clean run pauses twice: after the first paint and after the closing text.
constexpr std::size_t kCleanRunPauses = 2;

double Milliseconds(bench::BenchClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

bool EnvSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: meronval-bench-mirror console|qt SOURCE TARGET\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const auto started = bench::BenchClock::now();
    if (argc != 4)
        return Usage();
    const std::string window = argv[1];
    if (window != "console" && window != "qt")
        return Usage();
    const bool exitAtFirstPaint = EnvSet("MERONVAL_BENCH_EXIT_AT_FIRST_PAINT");
    platform::linux_os::StatPrefetchSettings prefetch = platform::linux_os::CurrentStatPrefetchSettings();
    if (const char* value = std::getenv("MERONVAL_BENCH_STAT_WORKERS"); value && *value)
        prefetch.nWorkers = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    if (const char* value = std::getenv("MERONVAL_BENCH_COPIES_AHEAD"); value && *value)
        prefetch.bCopiesAhead = std::strcmp(value, "0") != 0;
    const platform::linux_os::ScopedStatPrefetchSettings prefetchScope(prefetch);

    std::vector<bench::PauseRecord> pauses;
    std::string lastText;
    bool noDisplay = false;
    platform::SetDialogBackendFactoryForTesting([&]() -> std::unique_ptr<platform::DialogBackend> {
        std::unique_ptr<platform::DialogBackend> real =
            window == "qt" ? platform::CreateQtDialogBackend() : platform::CreateConsoleDialogBackend();
        if (!real) {
            noDisplay = true;
            return nullptr;
        }
        return std::make_unique<bench::PauseSkippingBackend>(
            std::move(real), pauses, [&](const bench::PauseRecord& pause) {
                lastText = pause.strStatusText;
                if (exitAtFirstPaint)
                    _exit(0);
            });
    });

    int result = -1;
    bench::BenchClock::time_point modalStart, modalEnd;
    {
        CMeronvalSyncDlg dlg(argv[2], argv[3], "", "", "");
        modalStart = bench::BenchClock::now();
        result = dlg.DoModal();
        modalEnd = bench::BenchClock::now();
    }
    platform::SetDialogBackendFactoryForTesting({});

    if (noDisplay) {
        std::fprintf(stderr, "meronval-bench-mirror: no display for the Qt window\n");
        return 1;
    }
    std::uint32_t skippedMs = 0;
    for (const bench::PauseRecord& p : pauses)
        skippedMs += p.nMilliseconds;
    if (result != platform::Dialog::kOk || pauses.size() != kCleanRunPauses || lastText != kSuccessText) {
        std::fprintf(stderr, "meronval-bench-mirror: the run did not end cleanly (result %d, %zu pauses, last text \"%s\")\n",
                     result, pauses.size(), lastText.c_str());
        return 1;
    }

    // The mirroring, with the layout check before it: from the pause after
    // the first paint to the pause after the closing text.
    const double mirrorMs = Milliseconds(pauses.back().at - pauses.front().at);
    const double firstPaintMs = Milliseconds(pauses.front().at - started);
    const double modalMs = Milliseconds(modalEnd - modalStart);
    if (const char* report = std::getenv("MERONVAL_BENCH_REPORT"); report && *report) {
        if (std::FILE* f = std::fopen(report, "a")) {
            std::fprintf(f, "window=%s mirror_ms=%.3f first_paint_ms=%.3f modal_ms=%.3f skipped_pause_ms=%u\n",
                         window.c_str(), mirrorMs, firstPaintMs, modalMs, skippedMs);
            std::fclose(f);
        }
    }
    return 0;
}
