// The platform's main routine for the graphical subsystem: hands over to the
// global application object, which takes its command line itself.
#include <windows.h>

#include "platform/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return platform::RunApplication();
}
