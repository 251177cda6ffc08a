// The console status view: the dialog without a display. Every text that the
// status line shows is written to standard error as one line, when the window
// would paint it (ShowRule.h): the lines of one frame go out together, in one
// write, and whatever waits is written before a pause, a message box, a copy
// that may outlast a frame, and the end of the run. No line is left out;
// pauses and outcome are those of the window.
#include <algorithm>
#include <cstdio>
#include <string>

#include "DialogBackend.h"
#include "ShowRule.h"
#include "ThreadSleep.h"

namespace platform {

namespace {

// A file name may hold a line break or a terminal's control sequence. So that
// every text stays one line, and nothing but printable text reaches the
// terminal, control characters are written escaped ("\n", "\t", "\r",
// "\x1b"), and a backslash is doubled so that the line reads back exactly.
// Only this view escapes: the window shows the text as it is.
std::string EscapedLine(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size() + 1);
    // Almost every text has nothing to escape: it is taken whole.
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '\\' || byte < 0x20 || byte == 0x7f;
    });
    if (plain) {
        line.append(text);
        line += '\n';
        return line;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\t': line += "\\t"; break;
        case '\r': line += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                line += "\\x";
                line += kHex[byte >> 4];
                line += kHex[byte & 0xf];
            } else {
                line += c;
            }
        }
    }
    line += '\n';
    return line;
}

class ConsoleDialogBackend final : public DialogBackend {
public:
    ConsoleDialogBackend(std::FILE* out, ConsoleClock clock) : m_pOut(out), m_clock(clock) {}
    ~ConsoleDialogBackend() override { Show(); }

    int RunModal(const DialogTemplate& tmpl, DialogEvents& events) override
    {
        for (const DialogControlTemplate& control : tmpl.controls) {
            if (control.kind == DialogControlTemplate::Kind::StaticText)
                WriteLine(control.strText);
        }
        events.InitDialog();
        // The window is shown whole before its first paint handling.
        Show();
        // The window paints once when it is shown; everything else that
        // happens is driven from inside that paint.
        events.Paint();
        Show();
        return m_bEnded ? m_nResult : -1;
    }

    void EndDialog(int result) override
    {
        Show();
        m_bEnded = true;
        m_nResult = result;
    }

    void SetCaption(const std::string&) override {}
    void SetIcon(IconHandle, bool) override {}

    void SetControlText(int, const std::string& text) override { WriteLine(text); }

    void SetControlBitmap(int, BitmapHandle) override {}
    void DefaultPaint() override {}
    void RedrawNow() override { Show(); }
    void UpdateNow() override
    {
        if (Due())
            Show();
    }
    bool IsMinimized() const override { return false; }
    Size ClientSize() const override { return {}; }
    void EraseIconBackground() override {}
    void DrawIcon(int, int, IconHandle) override {}

    void ShowMessageBox(const std::string& text) override
    {
        WriteLine(text);
        Show();
    }
    void Pause(std::uint32_t milliseconds) override
    {
        // The line that precedes a pause is out for the whole of it.
        Show();
        SleepThread(milliseconds);
    }
    void BeforeLongOperation(std::uint64_t bytes) override
    {
        if (bytes >= kLongOperationBytes || Due())
            Show();
    }

private:
    void WriteLine(std::string_view text) { m_strWaiting += EscapedLine(text); }

    bool Due() const { return m_clock() - m_lastShown >= kDisplayFrame; }

    void Show()
    {
        m_lastShown = m_clock();
        if (m_strWaiting.empty())
            return;
        std::fwrite(m_strWaiting.data(), 1, m_strWaiting.size(), m_pOut);
        std::fflush(m_pOut);
        m_strWaiting.clear();
    }

    std::FILE* m_pOut;
    ConsoleClock m_clock;
    std::chrono::steady_clock::time_point m_lastShown{};
    std::string m_strWaiting; // lines not written yet, each with its line break
    bool m_bEnded = false;
    int m_nResult = -1;
};

} // namespace

std::unique_ptr<DialogBackend> CreateConsoleDialogBackend(std::FILE* out, ConsoleClock clock)
{
    return std::make_unique<ConsoleDialogBackend>(out, clock);
}

std::unique_ptr<DialogBackend> CreateConsoleDialogBackend()
{
    return CreateConsoleDialogBackend(stderr, [] { return std::chrono::steady_clock::now(); });
}

} // namespace platform
