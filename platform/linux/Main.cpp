// The platform's main routine: takes the command line, then hands over to
// the global application object.
#include "ProcessArguments.h"
#include "StartEnvironment.h"
#include "platform/Application.h"

extern char** environ;

int main(int argc, char** argv)
{
    linux_os::KeepStartEnvironment(environ);
    platform::SetProcessArguments(argc, argv);
    return platform::RunApplication();
}
