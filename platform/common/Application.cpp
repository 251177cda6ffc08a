// The application object's life, the same on every platform; each side
// provides only CommandLine().
#include "platform/Application.h"

namespace platform {

namespace {
Application* g_pApplication = nullptr;
}

Application::Application()
{
    g_pApplication = this;
}

Application::~Application()
{
    if (g_pApplication == this)
        g_pApplication = nullptr;
}

Application* Application::Current()
{
    return g_pApplication;
}

bool Application::InitInstance()
{
    return true;
}

void Application::EnableControlContainer()
{
    // The progress window hosts no embedded controls: nothing to prepare.
}

void Application::SetRegistryKey(const std::string& key)
{
    // Only named: the launcher reads and writes no settings under it.
    m_strRegistryKey = key;
}

int RunApplication()
{
    Application* app = Application::Current();
    if (app && app->InitInstance()) {
        // The launcher always ends in InitInstance; it has no message loop.
    }
    return 0;
}

} // namespace platform
