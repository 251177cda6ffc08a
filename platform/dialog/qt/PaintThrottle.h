#pragma once
// When the changes made to a window's controls reach the screen. Painting
// each of thousands of progress texts would make the window, not the disk,
// the cost of a large tree: a change made within one display frame of the
// last paint waits for the next paint, and a control is given its text only
// when it is painted.
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

class QLabel;
class QWidget;

namespace platform {

class PaintThrottle {
public:
    // A plain function: the clock is read on every progress text.
    using Clock = std::chrono::steady_clock::time_point (*)();

    PaintThrottle();
    explicit PaintThrottle(Clock clock);

    // Of the many progress texts set within one frame only the last one is
    // ever seen, and setText (the conversion, the layout, the scheduling of
    // a paint) would cost more than the file-system work behind each text:
    // the text waits in here until ApplyTexts.
    void SetText(QLabel& control, const std::string& text);
    // Any other change of the control, waiting for its repaint.
    void Changed(QWidget& control);

    // Whether what changed is to be painted now rather than at the next
    // paint: once a frame has passed since the last one.
    bool PaintDue() const;
    // The same before an operation that moves this many bytes (or an
    // unknown number): also when it may take longer than a frame.
    bool PaintDueBefore(std::uint64_t bytes) const;

    // Hands the latest texts to their controls. Every paint of the window
    // or of a control must come after this.
    void ApplyTexts();
    // Repaints each changed control now.
    void RepaintChanged();
    // The whole window, and every control with it, has just been repainted.
    void AllRepainted();

    // A paint of the window or of a control has reached the screen.
    void WindowPainted();
    void ControlPainted(QWidget& control);

    // The controls go away with their window.
    void ForgetControls();

private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastPaint;
    std::map<QLabel*, std::string> m_texts; // the latest text of each control
    std::set<QLabel*> m_pendingTexts;       // not yet handed to the control
    std::set<QWidget*> m_changed;           // not yet painted
};

} // namespace platform
