// The Linux dialog front: the dialog class, its controls and its paint
// context, over whichever back end runs the dialog (the Qt window, the
// console status view, or a test's own).
#include <cstdio>
#include <map>

#include "BeforeCopyHook.h"
#include "DialogBackend.h"
#include "ThreadSleep.h"
#include "platform/FileFind.h"
#include "platform/Pause.h"

namespace platform {

namespace {

// Not an owner: DoModal points it at the back end held by the running dialog and puts the former
// value back afterwards. Null means no dialog is running, and Pause and ReportError then do
// without one.
DialogBackend* g_pActiveBackend = nullptr;

DialogBackendFactory& TestFactory()
{
    static DialogBackendFactory factory;
    return factory;
}

// The templates the program's resources registered, by number.
std::map<int, const DialogTemplate*>& RegisteredTemplates()
{
    // Built on the first call, so a template can be registered from another file's static
    // initialiser, whatever order those run in.
    static std::map<int, const DialogTemplate*> templates;
    return templates;
}

const DialogTemplate* FindTemplate(int id)
{
    const auto it = RegisteredTemplates().find(id);
    return it == RegisteredTemplates().end() ? nullptr : it->second;
}

// While a dialog runs, each copy is announced to its back end, which paints
// what it has not painted yet when the copy may take long.
void AnnounceCopyToDialog(std::uint64_t bytes)
{
    if (g_pActiveBackend)
        g_pActiveBackend->BeforeLongOperation(bytes);
}

} // namespace

struct Dialog::Impl {
    // Set only while DoModal runs. StaticControl checks it for null, but the Dialog and
    // PaintContext members use it directly, so they may be called only during a modal run.
    std::unique_ptr<DialogBackend> pBackend;
};

// Routes the back end's calls to the dialog's protected handlers.
struct DialogCallbacks final : DialogEvents {
    explicit DialogCallbacks(Dialog& dialog) : m_dialog(dialog) {}
    // The handler's bool result is dropped here, so returning false from OnInitDialog changes
    // nothing.
    void InitDialog() override { m_dialog.OnInitDialog(); }
    void Paint() override { m_dialog.OnPaint(); }
    IconHandle QueryDragIcon() override { return m_dialog.OnQueryDragIcon(); }
    Dialog& m_dialog;
};

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate)
{
    // Keeps the address, not a copy: the template must outlive every DoModal that looks it up. A
    // second registration under the same number replaces the first.
    RegisteredTemplates()[dialogTemplate.nId] = &dialogTemplate;
}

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
    // A test factory has the last word: if it returns null, no real back end is tried and DoModal
    // gives -1.
    if (TestFactory())
        return TestFactory()();
    if (auto qt = CreateQtDialogBackend())
        return qt;
    return CreateConsoleDialogBackend();
}

Dialog::Dialog(int templateId, Dialog* /*parent: the launcher's dialog has none*/)
    : m_nTemplateId(templateId), m_pImpl(std::make_unique<Impl>())
{
}

Dialog::~Dialog() = default;

int Dialog::DoModal()
{
    const DialogTemplate* tmpl = FindTemplate(m_nTemplateId);
    if (!tmpl)
        return -1;
    m_pImpl->pBackend = CreateDialogBackend();
    if (!m_pImpl->pBackend)
        return -1;
    // Remembered so that a dialog run from inside another one hands pauses, message boxes and copy
    // announcements back to the outer one when it ends.
    DialogBackend* previous = g_pActiveBackend;
    g_pActiveBackend = m_pImpl->pBackend.get();
    int result = -1;
    {
        // The block ends the hook and the event adapter before the back end is released below.
        const linux_os::ScopedBeforeCopyHook announce(&AnnounceCopyToDialog);
        DialogCallbacks events(*this);
        result = m_pImpl->pBackend->RunModal(*tmpl, events);
    }
    g_pActiveBackend = previous;
    m_pImpl->pBackend.reset();
    return result;
}

void Dialog::OnPaint()
{
    m_pImpl->pBackend->DefaultPaint();
}

void Dialog::OnOK()
{
    // Does not leave DoModal by itself: the console view, for one, notes the result and returns it
    // from RunModal only after the paint handler that led here has come back.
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

void StaticControl::SetText(const std::string& text)
{
    // A control that is not bound, or whose dialog is not running, ignores the text; it is not
    // kept for a later run.
    if (m_pDialog && m_pDialog->m_pImpl->pBackend)
        m_pDialog->m_pImpl->pBackend->SetControlText(m_nId, text);
}

void StaticControl::SetBitmap(BitmapHandle bitmap)
{
    if (m_pDialog && m_pDialog->m_pImpl->pBackend)
        m_pDialog->m_pImpl->pBackend->SetControlBitmap(m_nId, bitmap);
}

PaintContext::PaintContext(Dialog& dialog) : m_dialog(dialog) {}

PaintContext::~PaintContext() = default;

void PaintContext::EraseIconBackground()
{
    m_dialog.m_pImpl->pBackend->EraseIconBackground();
}

void PaintContext::DrawIcon(int x, int y, IconHandle icon)
{
    m_dialog.m_pImpl->pBackend->DrawIcon(x, y, icon);
}

void InitCommonControls() {}

Size SystemIconSize()
{
    return {32, 32};
}

void Pause(std::uint32_t milliseconds)
{
    // Goes through the back end so that waiting text can be shown before the thread sleeps, as the
    // console view does.
    if (g_pActiveBackend) {
        g_pActiveBackend->Pause(milliseconds);
        return;
    }
    SleepThread(milliseconds);
}

void FileException::ReportError() const
{
    // With a dialog running, the back end decides how the text appears; otherwise it goes to
    // standard error as it is.
    if (g_pActiveBackend) {
        g_pActiveBackend->ShowMessageBox(Description());
        return;
    }
    std::fprintf(stderr, "%s\n", Description().c_str());
}

} // namespace platform
