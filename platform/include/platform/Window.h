#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Resources.h"

namespace platform {

class Dialog;

struct Size {
    int cx = 0;
    int cy = 0;
};

// The system's standard icon size (SM_CXICON, SM_CYICON).
Size SystemIconSize();

// Prepares the window system's common controls.
void InitCommonControls();

// A static control of a dialog, bound to its control by id.
class StaticControl {
public:
    void SetText(const std::string& text);
    // Hands a bitmap to a picture control (STM_SETIMAGE); the control shows it
    // at the bitmap's own size and never owns it.
    void SetBitmap(BitmapHandle bitmap);

private:
    friend void BindControl(Dialog& dialog, int id, StaticControl& control);
    Dialog* m_pDialog = nullptr;
    int m_nId = 0;
};

// DDX_Control: binds a control of the dialog to a member object.
void BindControl(Dialog& dialog, int id, StaticControl& control);

// A modal dialog built from a dialog template.
class Dialog {
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    Dialog(int templateId, Dialog* parent);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, runs it modally and returns how it was ended:
    // kOk, kCancel, or -1 when the window could not be created.
    int DoModal();

protected:
    // Called once after the window and its controls exist and before it is
    // first shown. The base binds the controls through DoDataExchange.
    virtual bool OnInitDialog();
    virtual void DoDataExchange();
    // Called on every paint. The base paints the dialog the default way.
    virtual void OnPaint();
    // The cursor shown while the minimized window is dragged.
    virtual IconHandle OnQueryDragIcon();

    void OnOK();
    void OnCancel();

    void SetCaption(const std::string& caption);
    void SetIcon(IconHandle icon, bool bigIcon);
    bool IsMinimized() const;
    Size ClientSize() const;
    // Invalidates, erases and repaints the whole window before returning
    // (RedrawWindow with RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW).
    void RedrawNow();
    // Paints what is invalid before returning (UpdateWindow).
    void UpdateNow();

private:
    // What each side keeps of the window it shows.
    struct Impl;
    friend class StaticControl;
    friend class PaintContext;
    friend struct DialogCallbacks;
    int m_nTemplateId;
    std::unique_ptr<Impl> m_pImpl;
};

// The paint context of a minimized window (CPaintDC): begins painting on
// construction and ends it on destruction.
class PaintContext {
public:
    explicit PaintContext(Dialog& dialog);
    ~PaintContext();
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    // WM_ICONERASEBKGND to the window with this context's device.
    void EraseIconBackground();
    void DrawIcon(int x, int y, IconHandle icon);

private:
    Dialog& m_dialog;
};

} // namespace platform
