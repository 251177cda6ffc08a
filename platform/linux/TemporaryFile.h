#pragma once
// The temporary file a copy writes into, in the target's own folder, and the
// way it takes the target's place. Preferably an unnamed file (O_TMPFILE):
// nothing of a failed or killed copy is left behind, and no other user can
// open it meanwhile. Where the file system refuses that, a named file, created
// exclusively and readable by its owner only until it is complete.
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform::linux_os {

// The file the copy writes into. Until Commit() it is removed when the copy
// ends, whichever way it ends.
class TemporaryFile {
public:
    TemporaryFile(int dirFd, std::string targetName) : m_dirFd(dirFd), m_strTargetName(std::move(targetName)) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    Status Create();
    int Fd() const { return m_fd; }
    Status CloseChecked();
    // Puts the finished file at the target name. targetIsFile: a regular
    // file is there now (otherwise nothing, or something that is neither a
    // folder nor a regular file).
    Status Commit(bool targetIsFile);

private:
    Status LinkAnonymous(const std::string& name);
    Status LinkAnonymousUnderTemporaryName();
    Status Replace(bool targetIsFile);

    int m_dirFd;
    std::string m_strTargetName;
    int m_fd = -1;
    // O_TMPFILE: the file has no name until it is linked.
    bool m_bAnonymous = false;
    // The name the file has in the folder now, removed on failure.
    std::string m_strLinkedName;
};

// A fresh name for the temporary file that a copy writes beside its target:
// "." + the target's name + "." + six random letters or digits. The target's
// name is shortened so that the whole stays within the 255 bytes that Linux
// file systems allow for one name, even for a target name of that length.
std::string TemporaryNameFor(std::string_view targetName);

inline constexpr std::size_t kMaxNameLength = 255;

} // namespace platform::linux_os
