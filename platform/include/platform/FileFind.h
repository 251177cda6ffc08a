#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Status.h"

namespace platform {

// The file finder: lists the entries of one folder, or probes one exact path.
//
// A listing delivers every entry of the folder, "." and ".." included where
// the platform lists them, in the platform's own order. As with the Windows
// find functions, a successful start means an entry is waiting; Step() makes
// it current and tells whether another one follows it.
class FileFind {
public:
    FileFind();
    ~FileFind();
    FileFind(const FileFind&) = delete;
    FileFind& operator=(const FileFind&) = delete;

    // Starts listing the entries of a folder. False when the folder cannot
    // be listed (missing, not a folder, not accessible); LastStatus() says why.
    bool StartListing(const std::string& folder);
    // Starts a search on one exact path (no wildcard). False when nothing
    // exists there or the path cannot be searched.
    bool StartProbe(const std::string& path);
    // Makes the next entry current; returns whether a further entry follows.
    // Throws FileException when the listing cannot be read any further.
    bool Step();
    // Ends the search; also done by the destructor and by a new start.
    void Close();

    bool IsDirectory() const;
    bool IsDots() const;
    std::string Name() const;       // last path component
    std::string FullPath() const;   // listed folder, one separator, name
    std::int64_t LastWriteSeconds() const; // whole seconds, fraction dropped
    std::uint64_t Length() const;
    Status LastStatus() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// The one failure that is raised instead of returned: a listing that broke
// off while it was being read. The mirroring catches it at each folder level.
class FileException {
public:
    FileException(Status cause, std::string path)
        : m_cause(cause), m_strPath(std::move(path)) {}

    const Status& Cause() const { return m_cause; }
    const std::string& Path() const { return m_strPath; }
    // The error's own description, naming the path.
    std::string Description() const;
    // Shows the description in a modal message box with an OK button.
    void ReportError() const;

private:
    Status m_cause;
    std::string m_strPath;
};

} // namespace platform
