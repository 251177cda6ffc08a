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

// The images are in the program file, linked in from the resource script.
void RegisterImageResource(int, std::string_view) {}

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

} // namespace platform
