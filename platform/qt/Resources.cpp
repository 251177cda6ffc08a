// Resources on Linux: the program's images are compiled in as Qt resources
// (the meronval_resources library). A program linked without that library has
// none, and every load returns null.
#include <map>
#include <memory>

#include <QImageReader>
#include <QString>

#include "QtResourceData.h"

namespace platform {

namespace {

// Resource numbers of the program and the Qt resource files that hold them,
// the counterpart of the Windows resource script.
QString ResourcePath(int id)
{
    switch (id) {
    case 128: return QStringLiteral(":/resources/MeronvalSync.ico");
    case 136: return QStringLiteral(":/resources/splash.bmp");
    default: return {};
    }
}

std::unique_ptr<IconData> ReadIcon(const QString& path)
{
    auto icon = std::make_unique<IconData>();
    QImageReader reader(path);
    do {
        QImage image = reader.read();
        if (!image.isNull())
            icon->images.append(std::move(image));
    } while (reader.jumpToNextImage());
    if (icon->images.isEmpty())
        return nullptr;
    return icon;
}

} // namespace

IconHandle LoadIconResource(int id)
{
    // Icons are shared and never destroyed, as on Windows: each loads once.
    static std::map<int, std::unique_ptr<IconData>> loaded;
    auto it = loaded.find(id);
    if (it == loaded.end()) {
        const QString path = ResourcePath(id);
        it = loaded.emplace(id, path.isEmpty() ? nullptr : ReadIcon(path)).first;
    }
    return it->second.get();
}

BitmapHandle LoadBitmapResource(int id)
{
    const QString path = ResourcePath(id);
    if (path.isEmpty())
        return nullptr;
    QImage image(path);
    if (image.isNull())
        return nullptr;
    return new BitmapData{std::move(image)};
}

void DeleteBitmap(BitmapHandle bitmap)
{
    delete bitmap;
}

Bitmap::~Bitmap()
{
    DeleteBitmap(m_hBitmap);
}

bool Bitmap::Attach(BitmapHandle bitmap)
{
    if (!bitmap)
        return false;
    DeleteBitmap(m_hBitmap);
    m_hBitmap = bitmap;
    return true;
}

} // namespace platform
