/*
 * Records label texts and changed controls, and tells the caller whether a display frame has
 * passed since the last paint. ApplyTexts has to run before RepaintChanged, or the labels would be
 * painted with their old texts. Paints report back through WindowPainted and ControlPainted, which
 * restart the frame.
 */
#include "PaintThrottle.h"

#include <QLabel>

#include "DialogWindow.h"
#include "ShowRule.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

PaintThrottle::PaintThrottle() : PaintThrottle([] { return SteadyClock::now(); }) {}

PaintThrottle::PaintThrottle(Clock clock) : m_clock(clock) {}

void PaintThrottle::SetText(QLabel& control, const std::string& text)
{
    m_texts[&control] = text;
    m_pendingTexts.insert(&control);
    m_changed.insert(&control);
}

void PaintThrottle::Changed(QWidget& control)
{
    m_changed.insert(&control);
}

bool PaintThrottle::PaintDue() const
{
    return m_clock() - m_lastPaint >= kDisplayFrame;
}

bool PaintThrottle::PaintDueBefore(std::uint64_t bytes) const
{
    return bytes >= kLongOperationBytes || PaintDue();
}

void PaintThrottle::ApplyTexts()
{
    for (QLabel* control : m_pendingTexts)
        control->setText(FromText(m_texts.at(control)));
    m_pendingTexts.clear();
}

void PaintThrottle::RepaintChanged()
{
    // Each repaint takes its control out of the set.
    const std::set<QWidget*> changed = m_changed;
    for (QWidget* control : changed)
        control->repaint();
    // Also drops controls whose repaint reported nothing, such as hidden ones, which Qt does not
    // paint.
    m_changed.clear();
}

void PaintThrottle::AllRepainted()
{
    m_changed.clear();
}

void PaintThrottle::WindowPainted()
{
    m_lastPaint = m_clock();
}

void PaintThrottle::ControlPainted(QWidget& control)
{
    m_lastPaint = m_clock();
    m_changed.erase(&control);
}

// The containers hold plain pointers to the controls, so this must run before another window's
// controls are recorded.
void PaintThrottle::ForgetControls()
{
    m_texts.clear();
    m_pendingTexts.clear();
    m_changed.clear();
}

} // namespace platform
