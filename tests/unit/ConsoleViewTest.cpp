// When the console status view writes its lines, on a clock the test moves:
// the lines of one frame go out together, and nothing that waits is held
// back over a pause, a message box, a copy that may outlast a frame, or the
// end of the run. Each row sets a progress text some milliseconds after the
// view last wrote, does one thing, and looks at what reached the stream.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CaseNames.h"
#include "DialogBackend.h"

namespace {

using platform::DialogBackend;
using testing_support::PrintTo;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::chrono::steady_clock::time_point g_now;

// What the view has written so far: a memory stream's text is up to date
// after each of the view's flushes, and the view writes nothing else.
class MemoryStream {
public:
    MemoryStream() : m_pFile(open_memstream(&m_pText, &m_nSize)) {}
    ~MemoryStream()
    {
        std::fclose(m_pFile);
        std::free(m_pText);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* File() const { return m_pFile; }
    std::string Text() const { return m_pText == nullptr ? std::string() : std::string(m_pText, m_nSize); }

private:
    char* m_pText = nullptr;
    std::size_t m_nSize = 0;
    std::FILE* m_pFile;
};

struct ConsoleCase {
    const char* name;
    int msSinceWritten;
    std::function<void(DialogBackend&)> then;
    std::string written; // after "then", what the stream holds
};

class ConsoleViewTest : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleViewTest, WritesOnceAFrameAndBeforeAnythingThatWaits)
{
    const ConsoleCase& c = GetParam();
    MemoryStream stream;
    g_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    auto view = platform::CreateConsoleDialogBackend(stream.File(), [] { return g_now; });
    view->SetControlText(1, "first");
    view->Pause(0);
    ASSERT_EQ(stream.Text(), "first\n");

    g_now += std::chrono::milliseconds(c.msSinceWritten);
    view->SetControlText(1, "Sincronizando: a.dll");
    view->UpdateNow();
    c.then(*view);
    EXPECT_EQ(stream.Text(), c.written);
}

const std::string kWaiting = "first\n";
const std::string kOut = "first\nSincronizando: a.dll\n";

INSTANTIATE_TEST_SUITE_P(
    Moments, ConsoleViewTest,
    testing::Values(
        ConsoleCase{"within_a_frame_it_waits", 15, [](DialogBackend&) {}, kWaiting},
        ConsoleCase{"a_frame_after_the_last_write_it_goes_out", 16, [](DialogBackend&) {}, kOut},
        ConsoleCase{"the_lines_of_one_frame_go_out_together_in_order", 5,
                    [](DialogBackend& v) {
                        v.SetControlText(1, "Sincronizando: b.dll");
                        v.UpdateNow();
                        g_now += std::chrono::milliseconds(11);
                        v.SetControlText(1, "Sincronizando: c.dll");
                        v.UpdateNow();
                    },
                    kOut + "Sincronizando: b.dll\nSincronizando: c.dll\n"},
        ConsoleCase{"before_a_pause", 0, [](DialogBackend& v) { v.Pause(0); }, kOut},
        ConsoleCase{"before_a_message_box_and_with_it", 0,
                    [](DialogBackend& v) { v.ShowMessageBox("No se pudo leer la carpeta x"); },
                    kOut + "No se pudo leer la carpeta x\n"},
        ConsoleCase{"before_a_copy_of_1_mib", 0, [](DialogBackend& v) { v.BeforeLongOperation(kMiB); }, kOut},
        ConsoleCase{"not_before_a_smaller_copy", 0, [](DialogBackend& v) { v.BeforeLongOperation(kMiB - 1); },
                    kWaiting},
        ConsoleCase{"before_a_smaller_copy_a_frame_later", 0,
                    [](DialogBackend& v) {
                        g_now += std::chrono::milliseconds(16);
                        v.BeforeLongOperation(1);
                    },
                    kOut},
        ConsoleCase{"when_the_dialog_ends", 0, [](DialogBackend& v) { v.EndDialog(1); }, kOut},
        ConsoleCase{"when_the_window_is_redrawn", 0, [](DialogBackend& v) { v.RedrawNow(); }, kOut}),
    testing_support::ByName());

TEST(ConsoleViewEndTest, WhatWaitsIsWrittenWhenTheViewGoes)
{
    MemoryStream stream;
    g_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    {
        auto view = platform::CreateConsoleDialogBackend(stream.File(), [] { return g_now; });
        view->Pause(0);
        view->SetControlText(1, "Sincronizando: a.dll");
        view->UpdateNow();
        EXPECT_EQ(stream.Text(), "");
    }
    EXPECT_EQ(stream.Text(), "Sincronizando: a.dll\n");
}

} // namespace
