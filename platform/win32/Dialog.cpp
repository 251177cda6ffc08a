// The modal dialog on the Win32 dialog manager: DialogBoxParamA on the
// program's template, with a dialog procedure that routes the few messages
// the dialog class handles to its virtual handlers.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "ActiveWindow.h"
#include "platform/DialogTemplate.h"
#include "platform/Window.h"

namespace platform {

struct Dialog::Impl {
    HWND hwnd = nullptr;
    Dialog* pParent = nullptr;
    // One entry per paint context that is open on this window.
    std::vector<PAINTSTRUCT> paints;
};

namespace {

HWND g_hwndActive = nullptr;

HINSTANCE ResourceModule()
{
    return GetModuleHandleW(nullptr);
}

// The position that the dialog's template gives, read from the resource.
bool TemplateAtOrigin(int templateId)
{
    HRSRC found = FindResourceA(ResourceModule(), MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5) /*RT_DIALOG*/);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(ResourceModule(), found);
    const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes || SizeofResource(ResourceModule(), found) < 22)
        return false;
    auto word = [bytes](std::size_t at) { return static_cast<short>(bytes[at] | (bytes[at + 1] << 8)); };
    // DLGTEMPLATEEX begins with version 1 and the signature 0xFFFF; the
    // classic DLGTEMPLATE with its style.
    const bool extended = word(0) == 1 && static_cast<unsigned short>(word(2)) == 0xFFFF;
    const std::size_t xAt = extended ? 18 : 10;
    return word(xAt) == 0 && word(xAt + 2) == 0;
}

// A dialog whose template leaves its place to the system (0, 0) and that has
// no owner is centred in the screen's work area, as the class library does.
void CenterWhenUnplaced(HWND hwnd, int templateId)
{
    if (GetWindow(hwnd, GW_OWNER) || (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) || !TemplateAtOrigin(templateId))
        return;
    RECT work{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
        return;
    RECT window{};
    GetWindowRect(hwnd, &window);
    const int cx = window.right - window.left;
    const int cy = window.bottom - window.top;
    int x = work.left + (work.right - work.left - cx) / 2;
    int y = work.top + (work.bottom - work.top - cy) / 2;
    // A window larger than the work area keeps its caption on the screen.
    if (x < work.left)
        x = work.left;
    if (y < work.top)
        y = work.top;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND ControlWindow(HWND dialogWindow, int id)
{
    return dialogWindow ? GetDlgItem(dialogWindow, id) : nullptr;
}

} // namespace

// The dialog manager reads the template from the program file (the resource
// script), by its number.
void RegisterDialogTemplate(const DialogTemplate&) {}

HWND ActiveDialogWindow()
{
    return g_hwndActive;
}

// Routes the dialog manager's messages to the dialog's protected handlers.
struct DialogCallbacks {
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            auto* dialog = reinterpret_cast<Dialog*>(lParam);
            SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
            dialog->m_pImpl->hwnd = hwnd;
            g_hwndActive = hwnd;
            CenterWhenUnplaced(hwnd, dialog->m_nTemplateId);
            return dialog->OnInitDialog() ? TRUE : FALSE;
        }
        auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
        if (!dialog)
            return FALSE;
        switch (message) {
        case WM_PAINT:
            dialog->OnPaint();
            return TRUE;
        case WM_QUERYDRAGICON:
            // One of the messages whose dialog-procedure result is the answer.
            return reinterpret_cast<INT_PTR>(dialog->OnQueryDragIcon());
        case WM_COMMAND:
            // The dialog class's own closings for Enter, Esc and close requests.
            if (LOWORD(wParam) == IDOK) {
                dialog->OnOK();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                dialog->OnCancel();
                return TRUE;
            }
            return FALSE;
        case WM_NCDESTROY:
            dialog->m_pImpl->hwnd = nullptr;
            return FALSE;
        default:
            return FALSE;
        }
    }
};

Dialog::Dialog(int templateId, Dialog* parent) : m_nTemplateId(templateId), m_pImpl(std::make_unique<Impl>())
{
    m_pImpl->pParent = parent;
}

Dialog::~Dialog() = default;

int Dialog::DoModal()
{
    const HWND owner = m_pImpl->pParent ? m_pImpl->pParent->m_pImpl->hwnd : nullptr;
    const HWND previous = g_hwndActive;
    const INT_PTR result = DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(m_nTemplateId), owner,
                                           &DialogCallbacks::Procedure, reinterpret_cast<LPARAM>(this));
    g_hwndActive = previous;
    m_pImpl->hwnd = nullptr;
    // -1: the window could not be created.
    return static_cast<int>(result);
}

void Dialog::OnPaint()
{
    // The default painting: the dialog manager erases the background while
    // the paint begins; the controls paint themselves.
    PaintContext dc(*this);
}

void Dialog::OnOK()
{
    EndDialog(m_pImpl->hwnd, kOk);
}

void Dialog::OnCancel()
{
    EndDialog(m_pImpl->hwnd, kCancel);
}

void Dialog::SetCaption(const std::string& caption)
{
    SetWindowTextA(m_pImpl->hwnd, caption.c_str());
}

void Dialog::SetIcon(IconHandle icon, bool bigIcon)
{
    SendMessageA(m_pImpl->hwnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

bool Dialog::IsMinimized() const
{
    return IsIconic(m_pImpl->hwnd) != FALSE;
}

Size Dialog::ClientSize() const
{
    RECT client{};
    GetClientRect(m_pImpl->hwnd, &client);
    return {client.right - client.left, client.bottom - client.top};
}

void Dialog::RedrawNow()
{
    RedrawWindow(m_pImpl->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void Dialog::UpdateNow()
{
    // UpdateWindow paints the dialog and, with it, every child whose update
    // region is not empty: the status control whose text has just been set
    // (StaticControl::SetText) is painted before this returns.
    UpdateWindow(m_pImpl->hwnd);
}

void StaticControl::SetText(const std::string& text)
{
    HWND control = ControlWindow(m_pDialog ? m_pDialog->m_pImpl->hwnd : nullptr, m_nId);
    if (!control)
        return;
    SetWindowTextA(control, text.c_str());
    // NOTE: wine's static control draws a new text at once through a window
    // DC and leaves nothing to update, and only the end of a paint (or an
    // idle message loop, which the run never reaches) copies the window's
    // drawing to the screen. Marked invalid, the control is painted again
    // through WM_PAINT by the dialog's next update, which puts the text on the
    // screen before the pause that follows. Windows repaints it the same way.
    InvalidateRect(control, nullptr, TRUE);
}

void StaticControl::SetBitmap(BitmapHandle bitmap)
{
    if (HWND control = ControlWindow(m_pDialog ? m_pDialog->m_pImpl->hwnd : nullptr, m_nId))
        SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

PaintContext::PaintContext(Dialog& dialog) : m_dialog(dialog)
{
    Dialog::Impl& impl = *m_dialog.m_pImpl;
    impl.paints.emplace_back();
    BeginPaint(impl.hwnd, &impl.paints.back());
}

PaintContext::~PaintContext()
{
    Dialog::Impl& impl = *m_dialog.m_pImpl;
    EndPaint(impl.hwnd, &impl.paints.back());
    impl.paints.pop_back();
}

void PaintContext::EraseIconBackground()
{
    Dialog::Impl& impl = *m_dialog.m_pImpl;
    SendMessageA(impl.hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(impl.paints.back().hdc), 0);
}

void PaintContext::DrawIcon(int x, int y, IconHandle icon)
{
    ::DrawIcon(m_dialog.m_pImpl->paints.back().hdc, x, y, reinterpret_cast<HICON>(icon));
}

Size SystemIconSize()
{
    return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

void InitCommonControls()
{
    ::InitCommonControls();
}

} // namespace platform
