#pragma once
// The widgets of a dialog built from a template: the dialog window itself,
// the static text and picture controls, and the building of them from the
// template. They paint as Qt asks and tell the back end about it; every
// decision about the dialog stays in the back end.
#include <map>
#include <string_view>

#include <QDialog>
#include <QLabel>
#include <QString>

#include "platform/DialogTemplate.h"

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

// The dialog's texts are UTF-8.
QString FromText(std::string_view text);

// The controls of a built dialog that have an id, by id; the window owns them.
using DialogControls = std::map<int, QLabel*>;

// Gives the window the template's font, caption and size and creates its
// controls in template order, each named "control<id>" when it has an id.
DialogControls BuildFromTemplate(TemplateDialog& window, const DialogTemplate& tmpl, WindowObserver& observer);

} // namespace platform
