/*
 * Forwards dialog, control and painting calls to a back end that exists only while DoModal runs.
 * DoModal creates it, publishes it in a file-wide pointer, and hands it a callback object through
 * which it reaches the dialog's handlers. Free functions such as Pause read that pointer, so they
 * act through the running dialog without being passed one, and fall back or do nothing when there
 * is none.
 */
#include <cstdio>

#include "DialogBackend.h"
#include "platform/FileFind.h"
#include "platform/Pause.h"
#include "ThreadSleep.h"

namespace platform {

namespace {
DialogBackend* g_pActiveBackend = nullptr;
// Held in a function-local static, so it is constructed on first use, whichever caller comes
// first.
DialogBackendFactory& TestFactory()
{
    static DialogBackendFactory factory;
    return factory;
}
} // namespace

struct Dialog::Impl {
    std::unique_ptr<DialogBackend> pBackend;
};

// Routes the back end's calls to the dialog's protected handlers.
struct DialogCallbacks final : DialogEvents {
    explicit DialogCallbacks(Dialog& dialog) : m_dialog(dialog) {}
    void InitDialog() override { m_dialog.OnInitDialog(); }
    void Paint() override { m_dialog.OnPaint(); }
    IconHandle QueryDragIcon() override { return m_dialog.OnQueryDragIcon(); }
    Dialog& m_dialog;
};

DialogBackend* ActiveDialogBackend()
{
    return g_pActiveBackend;
}

void SetDialogBackendFactoryForTesting(DialogBackendFactory factory)
{
    TestFactory() = std::move(factory);
}

std::unique_ptr<DialogBackend> CreateDialogBackend()
{
    // A factory that was set decides alone: if it returns null, neither Qt nor the console is
    // tried and DoModal returns -1.
    if (TestFactory())
        return TestFactory()();
    // A null result here means no Qt back end, and the console one takes over.
    if (auto qt = CreateQtDialogBackend())
        return qt;
    return CreateConsoleDialogBackend();
}

void BeforeLongOperation(std::uint64_t bytes)
{
    if (g_pActiveBackend)
        g_pActiveBackend->BeforeCopy(bytes);
}

Dialog::Dialog(int templateId, Dialog* /*parent: the launcher's dialog has none*/)
    : m_nTemplateId(templateId), m_pImpl(std::make_unique<Impl>())
{
}

Dialog::~Dialog() = default;

int Dialog::DoModal()
{
    const DialogTemplate* tmpl = FindDialogTemplate(m_nTemplateId);
    if (!tmpl)
        return -1;
    m_pImpl->pBackend = CreateDialogBackend();
    if (!m_pImpl->pBackend)
        return -1;
    // Kept so that a dialog run from inside another gives the outer one's back end its place back
    // when it ends.
    DialogBackend* previous = g_pActiveBackend;
    g_pActiveBackend = m_pImpl->pBackend.get();
    DialogCallbacks events(*this);
    const int result = m_pImpl->pBackend->RunModal(*tmpl, events);
    g_pActiveBackend = previous;
    // Cleared only after the pointer above has moved off it; from here on, bound controls ignore
    // calls again.
    m_pImpl->pBackend.reset();
    return result;
}

bool Dialog::OnInitDialog()
{
    DoDataExchange();
    return true;
}

void Dialog::DoDataExchange() {}

void Dialog::OnPaint()
{
    // Needs a live back end, so call it only while DoModal runs; the other forwarding members
    // share this precondition.
    m_pImpl->pBackend->DefaultPaint();
}

IconHandle Dialog::OnQueryDragIcon()
{
    return nullptr;
}

void Dialog::OnOK()
{
    m_pImpl->pBackend->EndDialog(kOk);
}

void Dialog::OnCancel()
{
    m_pImpl->pBackend->EndDialog(kCancel);
}

void Dialog::SetCaption(const std::string& caption)
{
    m_pImpl->pBackend->SetCaption(caption);
}

void Dialog::SetIcon(IconHandle icon, bool bigIcon)
{
    m_pImpl->pBackend->SetIcon(icon, bigIcon);
}

bool Dialog::IsMinimized() const
{
    return m_pImpl->pBackend->IsMinimized();
}

Size Dialog::ClientSize() const
{
    return m_pImpl->pBackend->ClientSize();
}

void Dialog::RedrawNow()
{
    m_pImpl->pBackend->RedrawNow();
}

void Dialog::UpdateNow()
{
    m_pImpl->pBackend->UpdateNow();
}

void BindControl(Dialog& dialog, int id, StaticControl& control)
{
    // Stored as a plain pointer: the dialog must outlive every use of the control.
    control.m_pDialog = &dialog;
    control.m_nId = id;
}

void StaticControl::SetText(const std::string& text)
{
    // Text set before binding, or while no back end exists, is dropped, not kept for later.
    if (m_pDialog && m_pDialog->Internals().pBackend)
        m_pDialog->Internals().pBackend->SetControlText(m_nId, text);
}

std::string StaticControl::Text() const
{
    if (m_pDialog && m_pDialog->Internals().pBackend)
        return m_pDialog->Internals().pBackend->ControlText(m_nId);
    return {};
}

void StaticControl::SetBitmap(BitmapHandle bitmap)
{
    if (m_pDialog && m_pDialog->Internals().pBackend)
        m_pDialog->Internals().pBackend->SetControlBitmap(m_nId, bitmap);
}

PaintContext::PaintContext(Dialog& dialog) : m_dialog(dialog) {}

PaintContext::~PaintContext() = default;

void PaintContext::EraseIconBackground()
{
    m_dialog.Internals().pBackend->EraseIconBackground();
}

void PaintContext::DrawIcon(int x, int y, IconHandle icon)
{
    m_dialog.Internals().pBackend->DrawIcon(x, y, icon);
}

void InitCommonControls() {}

Size SystemIconSize()
{
    return {32, 32};
}

void Pause(std::uint32_t milliseconds)
{
    // With a dialog running the wait is left to its back end; otherwise the calling thread sleeps.
    if (g_pActiveBackend) {
        g_pActiveBackend->Pause(milliseconds);
        return;
    }
    SleepThread(milliseconds);
}

void FileException::ReportError() const
{
    if (g_pActiveBackend) {
        g_pActiveBackend->ShowMessageBox(Description());
        return;
    }
    std::fprintf(stderr, "%s\n", Description().c_str());
}

} // namespace platform
