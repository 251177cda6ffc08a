#pragma once

namespace platform {

// Opaque handles of resources loaded from the program's own module.
struct IconData;
struct BitmapData;
using IconHandle = IconData*;
using BitmapHandle = BitmapData*;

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

    // Takes ownership; true when a bitmap was received.
    bool Attach(BitmapHandle bitmap);
    BitmapHandle Handle() const { return m_hBitmap; }

private:
    BitmapHandle m_hBitmap = nullptr;
};

} // namespace platform
