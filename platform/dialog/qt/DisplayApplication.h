#pragma once
#include <QApplication>

namespace platform {

// The process's QApplication on a platform that can show windows, created on
// first use and kept for the life of the process; null when no display can
// be opened.
QApplication* DisplayApplication();

} // namespace platform
