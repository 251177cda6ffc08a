#include <windows.h>

#include "platform/Resources.h"

namespace platform {

namespace {
// The module that holds the program's resources: the program itself.
HINSTANCE ResourceModule()
{
    return GetModuleHandleW(nullptr);
}
} // namespace

IconHandle LoadIconResource(int id)
{
    return reinterpret_cast<IconHandle>(LoadIconW(ResourceModule(), MAKEINTRESOURCEW(id)));
}

BitmapHandle LoadBitmapResource(int id)
{
    return reinterpret_cast<BitmapHandle>(LoadBitmapW(ResourceModule(), MAKEINTRESOURCEW(id)));
}

void DeleteBitmap(BitmapHandle bitmap)
{
    if (bitmap)
        DeleteObject(reinterpret_cast<HBITMAP>(bitmap));
}

Bitmap::~Bitmap()
{
    DeleteBitmap(m_hBitmap);
}

bool Bitmap::Attach(BitmapHandle bitmap)
{
    DeleteBitmap(m_hBitmap);
    m_hBitmap = bitmap;
    return m_hBitmap != nullptr;
}

} // namespace platform
