#pragma once
#include <string_view>

namespace platform {

// Opaque handles of resources loaded from the program's own module.
struct IconData;
struct BitmapData;
using IconHandle = IconData*;
using BitmapHandle = BitmapData*;

// Hands the place of one of the program's images to the platform: the icon
// group or bitmap with that resource number is read from there (on Linux a
// Qt resource path, ":/…"). The program's resources register their images
// when the program starts; a program built without them has none.
// NOTE: Windows reads its images from the program file (the resource
// script); there this does nothing.
void RegisterImageResource(int id, std::string_view location);

// An icon from an icon group, at the system's standard icon size; null when
// the program holds no such icon. Icons are shared and never destroyed.
IconHandle LoadIconResource(int id);
// A bitmap, owned by the caller (see Bitmap); null when missing or unreadable.
BitmapHandle LoadBitmapResource(int id);
void DeleteBitmap(BitmapHandle bitmap);

// A bitmap object that owns a loaded bitmap and deletes it with itself.
class Bitmap {
public:
    Bitmap() = default;
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Takes ownership of the bitmap and deletes the one held before; true
    // when a bitmap was received. A null handle changes nothing (CGdiObject
    // refuses it the same way).
    bool Attach(BitmapHandle bitmap);
    BitmapHandle Handle() const { return m_hBitmap; }

private:
    BitmapHandle m_hBitmap = nullptr;
};

} // namespace platform
