// The console status view: the dialog without a display. Every text that the
// status line would show is written to standard error as one line, at the
// moment it would appear; pauses and outcome are those of the window.
#include <algorithm>
#include <cstdio>
#include <string>

#include "DialogBackend.h"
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
    explicit ConsoleDialogBackend(std::FILE* out) : m_pOut(out) {}

    int RunModal(const DialogTemplate& tmpl, DialogEvents& events) override
    {
        for (const DialogControlTemplate& control : tmpl.controls) {
            if (control.kind == DialogControlTemplate::Kind::StaticText)
                WriteLine(control.strText);
        }
        events.InitDialog();
        // The window paints once when it is shown; everything else that
        // happens is driven from inside that paint.
        events.Paint();
        return m_bEnded ? m_nResult : -1;
    }

    void EndDialog(int result) override
    {
        m_bEnded = true;
        m_nResult = result;
    }

    void SetCaption(const std::string&) override {}
    void SetIcon(IconHandle, bool) override {}

    void SetControlText(int, const std::string& text) override { WriteLine(text); }

    void SetControlBitmap(int, BitmapHandle) override {}
    void DefaultPaint() override {}
    void RedrawNow() override {}
    void UpdateNow() override {}
    bool IsMinimized() const override { return false; }
    Size ClientSize() const override { return {}; }
    void EraseIconBackground() override {}
    void DrawIcon(int, int, IconHandle) override {}

    void ShowMessageBox(const std::string& text) override { WriteLine(text); }
    void Pause(std::uint32_t milliseconds) override { SleepThread(milliseconds); }
    // Every line is written when its text is set: nothing waits.
    void BeforeLongOperation(std::uint64_t) override {}

private:
    void WriteLine(std::string_view text)
    {
        const std::string line = EscapedLine(text);
        std::fwrite(line.data(), 1, line.size(), m_pOut);
        std::fflush(m_pOut);
    }

    std::FILE* m_pOut;
    bool m_bEnded = false;
    int m_nResult = -1;
};

} // namespace

std::unique_ptr<DialogBackend> CreateConsoleDialogBackend()
{
    return std::make_unique<ConsoleDialogBackend>(stderr);
}

} // namespace platform
