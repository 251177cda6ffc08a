#include "PaintThrottle.h"

#include <QLabel>

#include "DialogWindow.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kDisplayFrame = std::chrono::milliseconds(16);

// A copy at least this large may take longer than a frame (on a slow disk or
// a network share), so the text that announces it is painted before it
// starts. A smaller one is over long before the next frame: its text waits
// like any other, so that a tree of small files is not painted file by file.
constexpr std::uint64_t kLongCopyBytes = std::uint64_t{1} << 20;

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
    return bytes >= kLongCopyBytes || PaintDue();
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

void PaintThrottle::ForgetControls()
{
    m_texts.clear();
    m_pendingTexts.clear();
    m_changed.clear();
}

} // namespace platform
