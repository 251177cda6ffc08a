// The program's images register themselves with the platform when the
// program starts: each resource number with the Qt resource file that holds
// it, the counterpart of the Windows resource script. Part of the resources
// library: a program built without it has no images.
#include "../Resource.h"
#include "platform/Resources.h"

namespace {

const bool g_bRegistered = [] {
    platform::RegisterImageResource(IDR_MAINFRAME, ":/resources/MeronvalSync.ico");
    platform::RegisterImageResource(IDB_SPLASH, ":/resources/splash.bmp");
    return true;
}();

} // namespace
