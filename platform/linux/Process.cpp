#include <spawn.h>
#include <sys/types.h>

#include <cerrno>
#include <vector>

#include "FilePathLexical.h"
#include "StartEnvironment.h"
#include "WindowsArguments.h"
#include "platform/Process.h"

namespace platform {

Status StartProgram(const std::string& programPath, const std::string& argumentText)
{
    // NOTE: a Linux program receives a list, not one text: the text is split
    // by the Microsoft C runtime's rules, which is what the program would
    // see of the same text on Windows.
    std::vector<std::string> arguments = SplitArguments(argumentText);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(programPath.c_str()));
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (int rc = posix_spawnattr_init(&attributes); rc != 0)
        return Status::Failure(rc);
    // Its own session: the main application outlives the launcher and is
    // not tied to its terminal or process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the exact path, never a PATH search,
    // and no shell in between. The file started is the one the path's text
    // names, as on Windows ("x/link/../DLL" is x/DLL); the program receives
    // the text as given for its own name.
    const std::string file = linux_os::LexicallyNormal(programPath);
    // The environment the launcher was started with, not the one the
    // toolkit left: the main application inherits it unchanged.
    const int rc = posix_spawn(&pid, file.c_str(), nullptr, &attributes, argv.data(),
                               ::linux_os::StartEnvironment());
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? Status::Ok() : Status::Failure(rc);
}

} // namespace platform
