#pragma once
// A dialog back end for tests: it shows nothing and never sleeps; it records
// what the window would have shown and done, in order.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DialogBackend.h"
#include "MeronvalSyncDlg.h"

namespace testing_support {

struct Recording {
    // "text:<status text>", "pause:<ms>", "redraw", "update", "bitmap",
    // "msgbox:<text>", "end:<result>", "paint" (each call of the dialog's paint
    // handling), "flush" (before a long operation).
    std::vector<std::string> events;
    std::map<int, std::string> texts;
    std::string caption;
    // Replaces the dialog's own paint handling on the first paint; a test
    // uses it to run one operation of the dialog inside a live window.
    std::function<void()> firstPaint;

    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e);
        return out;
    }
    unsigned TotalPauseMs() const
    {
        unsigned total = 0;
        for (const std::string& e : Only("pause:"))
            total += static_cast<unsigned>(std::stoul(e.substr(6)));
        return total;
    }
};

class RecordingBackend final : public platform::DialogBackend {
public:
    explicit RecordingBackend(std::shared_ptr<Recording> rec) : m_rec(std::move(rec)) {}

    int RunModal(const platform::DialogTemplate& tmpl, platform::DialogEvents& events) override
    {
        m_pEvents = &events;
        for (const auto& control : tmpl.controls)
            if (control.kind == platform::DialogControlTemplate::Kind::StaticText)
                m_rec->texts[control.nId] = std::string(control.strText);
        events.InitDialog();
        if (m_rec->firstPaint)
            m_rec->firstPaint();
        else
            Paint();
        return m_nResult;
    }
    void EndDialog(int result) override
    {
        m_rec->events.push_back("end:" + std::to_string(result));
        if (m_nResult == -1)
            m_nResult = result;
    }
    void SetCaption(const std::string& caption) override { m_rec->caption = caption; }
    void SetIcon(platform::IconHandle, bool) override {}
    void SetControlText(int id, const std::string& text) override
    {
        m_rec->texts[id] = text;
        m_rec->events.push_back("text:" + text);
    }
    void SetControlBitmap(int, platform::BitmapHandle) override { m_rec->events.push_back("bitmap"); }
    void DefaultPaint() override {}
    // As on Windows, a forced repaint comes back through the dialog's paint
    // handling before it returns.
    void RedrawNow() override
    {
        m_rec->events.push_back("redraw");
        Paint();
    }
    void UpdateNow() override { m_rec->events.push_back("update"); }
    bool IsMinimized() const override { return false; }
    platform::Size ClientSize() const override { return {}; }
    void EraseIconBackground() override {}
    void DrawIcon(int, int, platform::IconHandle) override {}
    void ShowMessageBox(const std::string& text) override { m_rec->events.push_back("msgbox:" + text); }
    void Pause(std::uint32_t ms) override { m_rec->events.push_back("pause:" + std::to_string(ms)); }
    void BeforeLongOperation(std::uint64_t) override { m_rec->events.push_back("flush"); }

private:
    void Paint()
    {
        m_rec->events.push_back("paint");
        m_pEvents->Paint();
    }

    std::shared_ptr<Recording> m_rec;
    platform::DialogEvents* m_pEvents = nullptr;
    int m_nResult = -1;
};

// Makes every dialog of the test record into rec, until the guard goes.
class ScopedRecordingBackend {
public:
    explicit ScopedRecordingBackend(std::shared_ptr<Recording> rec)
    {
        platform::SetDialogBackendFactoryForTesting(
            [rec] { return std::make_unique<RecordingBackend>(rec); });
    }
    ~ScopedRecordingBackend() { platform::SetDialogBackendFactoryForTesting({}); }
    ScopedRecordingBackend(const ScopedRecordingBackend&) = delete;
    ScopedRecordingBackend& operator=(const ScopedRecordingBackend&) = delete;
};

// Runs one operation on a live progress dialog, with the status line bound
// and the pauses recorded, and returns what it showed.
inline Recording RunInsideDialog(const std::function<void(CMeronvalSyncDlg&)>& operation)
{
    auto rec = std::make_shared<Recording>();
    ScopedRecordingBackend guard(rec);
    CMeronvalSyncDlg dlg("", "", "", "", "");
    rec->firstPaint = [&] { operation(dlg); };
    dlg.DoModal();
    return *rec;
}

// The status texts shown, in order.
inline std::vector<std::string> ShownTexts(const Recording& rec)
{
    std::vector<std::string> out;
    for (const std::string& e : rec.Only("text:"))
        out.push_back(e.substr(5));
    return out;
}

// The error texts shown, in order: the texts that begin with "ERROR".
inline std::vector<std::string> ErrorTexts(const Recording& rec)
{
    std::vector<std::string> errors;
    for (const std::string& text : ShownTexts(rec))
        if (text.rfind("ERROR", 0) == 0)
            errors.push_back(text);
    return errors;
}

} // namespace testing_support
