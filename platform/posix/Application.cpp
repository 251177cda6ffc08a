/*
 * Keeps a pointer to the application object built last, through which RunApplication calls
 * InitInstance. Without such an object nothing is called, and the result is 0 either way.
 */
#include "platform/Application.h"

#include "ProcessArguments.h"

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
    // If a later object has taken over the pointer, destroying this one leaves it in place.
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

const std::string& Application::CommandLine() const
{
    return ProcessCommandLine();
}

void Application::EnableControlContainer() {}

void Application::SetRegistryKey(const std::string& key)
{
    m_strRegistryKey = key;
}

int RunApplication()
{
    Application* app = Application::Current();
    if (app && app->InitInstance()) {
        // The launcher always ends in InitInstance; no message loop exists.
    }
    return 0;
}

} // namespace platform
