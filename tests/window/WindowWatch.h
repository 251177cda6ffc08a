#pragma once
// Runs dialogs on the real Qt back end (offscreen platform) with every pause
// recorded instead of waited, and lets a test look at the window while the
// dialog runs: at its first paint, in each pause, after each flush before a
// long operation.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QString>

namespace window_tests {

struct PauseSeen {
    std::uint32_t ms = 0;
    std::string statusText; // what the status control holds
    bool onScreen = false;  // the window on screen shows its current state
};

struct RunWatch {
    // The test's own look at the window; optional.
    std::function<void(QDialog&)> atFirstPaint;
    std::function<void(QDialog&, std::uint32_t ms)> inPause;

    // Filled while the dialog runs.
    std::vector<PauseSeen> pauses;
    int paints = 0;          // calls of the dialog's paint handling
    int bitmapHandOvers = 0; // pictures handed to a control
    bool firstPaintOnScreen = false;
    std::string firstPaintStatus;
    QString firstPaintTitle;
    std::vector<PauseSeen> flushes; // after each flush before a long operation
};

// Every dialog run while it exists goes to the Qt back end under the watch.
class ScopedWatch {
public:
    explicit ScopedWatch(RunWatch& watch);
    ~ScopedWatch();
    ScopedWatch(const ScopedWatch&) = delete;
    ScopedWatch& operator=(const ScopedWatch&) = delete;
};

// What the window shows on the screen (the platform's copy of the window)
// against a fresh rendering of its widgets as they are now: equal when every
// change has been painted.
QImage OnScreen(QDialog& window);
bool ShowsCurrentState(QDialog& window);

QLabel* StatusControl(QDialog& window);
QLabel* PictureControl(QDialog& window);

} // namespace window_tests
