// The platform's main routine: takes the command line, then hands over to
// the global application object.
#include "ProcessArguments.h"
#include "platform/Application.h"

int main(int argc, char** argv)
{
    platform::SetProcessArguments(argc, argv);
    return platform::RunApplication();
}
