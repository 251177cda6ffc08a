// The bitmap object's ownership, the same on both sides; each side provides
// DeleteBitmap for its own kind of handle.
#include "platform/Resources.h"

namespace platform {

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
