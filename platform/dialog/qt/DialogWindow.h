#pragma once
// The widgets of a dialog built from a template: the dialog window itself and
// the static text control. They paint as Qt asks and tell the back end about
// it; every decision about the dialog stays in the back end.
#include <QDialog>
#include <QLabel>

namespace platform {

class WindowObserver {
public:
    virtual ~WindowObserver() = default;
    // The dialog's own paint, after its background; the painter is the
    // dialog's. Only paints that reach the window are told, not renderings
    // into an image (QWidget::grab). whole: the paint covered the whole
    // window, not only the part behind a control.
    virtual void DialogPainted(QPainter& painter, bool whole) = 0;
    // A control painted itself on the window (also when its parent window
    // painted it).
    virtual void ControlPainted(QWidget& control) = 0;
    // Only the dialog's own end closes it: the window manager's close
    // request and Esc are refused.
    virtual bool MayClose() const = 0;
};

// True when the painter paints into the window's backing store, the image
// that goes to the screen, and not into an image of the widget's own.
bool PaintsOnWindow(QWidget& widget, QPainter& painter);

class TemplateDialog final : public QDialog {
public:
    explicit TemplateDialog(WindowObserver& observer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    WindowObserver& m_observer;
};

// Static text: one line, never wrapped and never shortened with an ellipsis.
// A text wider than the control keeps its alignment and is cut off by the
// control's frame, at both ends when centred. Plain text only.
class StaticText final : public QLabel {
public:
    StaticText(QWidget* parent, WindowObserver& observer);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowObserver& m_observer;
};

// The picture control: takes the size of the image it is given.
class StaticPicture final : public QLabel {
public:
    StaticPicture(QWidget* parent, WindowObserver& observer);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowObserver& m_observer;
};

} // namespace platform
