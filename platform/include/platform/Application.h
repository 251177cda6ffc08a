#pragma once
#include <string>

namespace platform {

class Dialog;

// The application object. Exactly one exists, as a global object; the
// platform's main routine calls its InitInstance and ends the process when it
// returns false.
class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool InitInstance();

    static Application* Current();

    // The process's command line without the program's own name and the
    // white space behind it.
    const std::string& CommandLine() const;

    Dialog* m_pMainWnd = nullptr;

protected:
    // Allows dialogs to host embedded controls (AfxEnableControlContainer).
    void EnableControlContainer();
    // Names the application's settings root; nothing is read or written there.
    void SetRegistryKey(const std::string& key);

private:
    std::string m_strRegistryKey;
};

// Runs the application object's InitInstance; what each platform's main
// routine does after it has taken the command line.
int RunApplication();

} // namespace platform
