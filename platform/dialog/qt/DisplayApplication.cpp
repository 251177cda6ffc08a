// QApplication aborts the process when its platform plugin cannot connect, so
// the display is tried through Qt's own fallback list: the wanted plugins
// first, then "minimal", which always comes up and shows nothing. Landing on
// it means there is no display.
#include "DisplayApplication.h"

#include <dlfcn.h>

#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <thread>

namespace platform {

namespace {

constexpr char kFallbackPlatform[] = "minimal";

bool HasEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The plugins to try, or empty when nothing can show a window. A platform the
// user (or a test) chose with QT_QPA_PLATFORM is tried as it is.
std::string WantedPlatforms()
{
    if (HasEnv("QT_QPA_PLATFORM"))
        return std::getenv("QT_QPA_PLATFORM");
    std::string wanted;
    if (HasEnv("DISPLAY"))
        wanted += "xcb;";
    if (HasEnv("WAYLAND_DISPLAY"))
        wanted += "wayland;";
    return wanted;
}

bool ListNames(const std::string& list, const char* name)
{
    return (";" + list + ";").find(std::string(";") + name + ";") != std::string::npos;
}

// Qt's fonts on Linux come from fontconfig, whose first use reads the whole
// font configuration (dozens of XML files, about as long as the rest of Qt's
// start). It does not depend on the display, so it runs on a thread of its own
// while Qt connects to the display, and the window's first use of a font finds
// it done. fontconfig is loaded with Qt, not linked by the launcher: where this
// Qt uses no fontconfig, there is nothing to start. Its answer is Qt's to
// take: Qt calls FcInit itself, which then returns at once.
std::thread StartFontConfiguration()
{
    using FcInitFunction = int (*)();
    const auto fcInit = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!fcInit)
        return {};
    return std::thread([fcInit] { fcInit(); });
}

// Qt writes its own warnings to standard error (a display it cannot reach,
// a plugin it could not load, XDG_RUNTIME_DIR unset). Without a display,
// standard error is the console status view, whose lines are the status
// texts and nothing else; with the window, it is not the program's to fill
// either. None of these messages changes what the launcher does: a display
// that cannot be opened is answered by the fallback above.
void DropToolkitMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Created {
    QApplication* pApp = nullptr;
    bool bHasDisplay = false;
};

Created Create()
{
    if (QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {existing, QGuiApplication::platformName() != kFallbackPlatform};

    const std::string wanted = WantedPlatforms();
    if (wanted.empty())
        return {};

    // Qt keeps argc and argv for the life of the application. Only the
    // program's name and the plugin list are handed over: the launcher's own
    // switches are no business of Qt's. The list goes on the command line
    // rather than into the environment, which the main application inherits.
    static std::string platforms = wanted + ";" + kFallbackPlatform;
    static char programName[] = "MeronvalSync";
    static char platformSwitch[] = "-platform";
    static char* argv[] = {programName, platformSwitch, platforms.data(), nullptr};
    static int argc = 3;
    // Never destroyed: tearing Qt down among the other statics at exit
    // gains nothing, and the process is ending anyway.
    qInstallMessageHandler(DropToolkitMessage);
    std::thread fonts = StartFontConfiguration();
    QApplication* app = new QApplication(argc, argv);
    if (fonts.joinable())
        fonts.join();

    const bool fellBack = QGuiApplication::platformName() == kFallbackPlatform &&
                          !ListNames(wanted, kFallbackPlatform);
    return {app, !fellBack};
}

} // namespace

QApplication* DisplayApplication()
{
    static const Created created = Create();
    return created.bHasDisplay ? created.pApp : nullptr;
}

} // namespace platform
