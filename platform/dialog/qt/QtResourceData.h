#pragma once
// What the Linux resource handles point to. Kept as images, not as QIcon or
// QPixmap, so that resources load before any QApplication exists; the window
// turns them into icons and pixmaps when it shows them.
#include <QImage>
#include <QList>

#include "platform/Resources.h"

namespace platform {

struct IconData {
    QList<QImage> images; // every size of the icon group
};

struct BitmapData {
    QImage image;
};

} // namespace platform
