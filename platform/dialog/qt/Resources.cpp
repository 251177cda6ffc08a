// Resources on Linux: the program's images are compiled in as Qt resources,
// and the program's resources library registers where each number's image
// lies. A program linked without that library has none, and every load
// returns null.
#include <map>
#include <memory>

#include <QImageReader>
#include <QString>

#include "QtResourceData.h"

namespace platform {

namespace {

// Resource numbers and the Qt resource files that hold them, as the
// program's resources registered them: the counterpart of the Windows
// resource script. Filled while the program starts, before anything loads.
std::map<int, QString>& RegisteredImages()
{
    static std::map<int, QString> images;
    return images;
}

QString ResourcePath(int id)
{
    const auto it = RegisteredImages().find(id);
    return it == RegisteredImages().end() ? QString() : it->second;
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

void RegisterImageResource(int id, std::string_view location)
{
    RegisteredImages()[id] = QString::fromUtf8(location.data(), qsizetype(location.size()));
}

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

} // namespace platform
