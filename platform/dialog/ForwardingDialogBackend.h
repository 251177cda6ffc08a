/*
 * Owns another back end and relays the dialog's calls to it, so a subclass overrides just the
 * calls it wants to change. When the dialog runs on the wrapper, calls made by its handlers during
 * RunModal pass through the wrapper first. Calls that the inner back end makes on itself do not
 * come back through here.
 */
#pragma once
// A back end that passes every call on to another one, for the tests and
// benchmarks that wrap a real back end and change one thing of it.
#include <memory>
#include <utility>

#include "DialogBackend.h"

namespace platform {

class ForwardingDialogBackend : public DialogBackend {
public:
    // The inner back end must not be null, as no forwarding call checks it.
    explicit ForwardingDialogBackend(std::unique_ptr<DialogBackend> inner) : m_pInner(std::move(inner)) {}

    int RunModal(const DialogTemplate& tmpl, DialogEvents& events) override
    {
        // The events object is handed on unchanged, so the inner back end calls the dialog's
        // handlers directly.
        return m_pInner->RunModal(tmpl, events);
    }
    void EndDialog(int result) override { m_pInner->EndDialog(result); }
    void SetCaption(const std::string& caption) override { m_pInner->SetCaption(caption); }
    void SetIcon(IconHandle icon, bool bigIcon) override { m_pInner->SetIcon(icon, bigIcon); }
    void SetControlText(int id, const std::string& text) override { m_pInner->SetControlText(id, text); }
    void SetControlBitmap(int id, BitmapHandle bitmap) override { m_pInner->SetControlBitmap(id, bitmap); }
    void DefaultPaint() override { m_pInner->DefaultPaint(); }
    void RedrawNow() override { m_pInner->RedrawNow(); }
    void UpdateNow() override { m_pInner->UpdateNow(); }
    bool IsMinimized() const override { return m_pInner->IsMinimized(); }
    Size ClientSize() const override { return m_pInner->ClientSize(); }
    void EraseIconBackground() override { m_pInner->EraseIconBackground(); }
    void DrawIcon(int x, int y, IconHandle icon) override { m_pInner->DrawIcon(x, y, icon); }
    void ShowMessageBox(const std::string& text) override { m_pInner->ShowMessageBox(text); }
    void Pause(std::uint32_t milliseconds) override { m_pInner->Pause(milliseconds); }
    void BeforeLongOperation(std::uint64_t bytes) override { m_pInner->BeforeLongOperation(bytes); }

    // The reference is valid only as long as this wrapper lives.
    DialogBackend& Inner() const { return *m_pInner; }

private:
    std::unique_ptr<DialogBackend> m_pInner;
};

} // namespace platform
