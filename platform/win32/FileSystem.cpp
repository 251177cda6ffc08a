#include <windows.h>

#include "ChangingCalls.h"
#include "CopyAhead.h"
#include "FileVersions.h"
#include "TemporaryFiles.h"
#include "WindowsPath.h"
#include "platform/FileSystem.h"

namespace platform {

namespace {

Status LastError()
{
    return Status::Failure(static_cast<int>(GetLastError()));
}

// A move is refused with these codes while some handle is open on the file
// at the target name, or on the new file: an open file cannot be deleted
// (the replacement deletes the old one) or, held without FILE_SHARE_DELETE,
// renamed. Who holds it is mostly someone who lets go at once: a second
// launcher on the same installation that has just moved its own copy of the
// same file there and not yet closed its handle on it, a virus scanner or
// an indexer reading a file that was just written (the new file as soon as
// the copy has closed it). A folder, a read-only file, a file the user may
// not delete and a library that a running main application has loaded give
// the same codes and stay.
bool MayBeHeldOpen(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// The retries of a move refused by a hold: waits of 1, 2, 4 ... 128 ms,
// about a quarter of a second in all. Long enough for a hold of the kinds
// above, short enough that a file that stays refused, in a folder where
// every copy is refused, costs no more than that each.
constexpr int kHeldMoveRetries = 8;

// Puts the complete temporary file in the target's place, or finds the same
// version there already (and then removes the temporary file). A move
// refused by what may be a hold is tried again, within the bound above;
// before each wait the target name is looked at:
// - a folder there refuses the move for good: the failure stands at once;
// - a file with exactly the temporary file's length and last-write time (to
//   the 100 ns tick, where the mirror's comparison takes whole seconds) is
//   the version this copy was to put there, and counts as done. The
//   temporary file holds the source's length and time, which CopyFileA
//   carried over, and every launcher writes under a temporary name and puts
//   the file in place complete, its time already set: such a file is
//   another launcher's complete copy of the same source, and the next run
//   finds it up to date as well. Replacing it would change nothing the
//   mirror can tell, and its holder may keep it longer than any wait here
//   (the main application that other launcher started, having loaded the
//   library);
// - any other read-only file refuses the move for good, as a folder does;
// - nothing there: the new file itself is held, and is waited for as well;
//   a target name that cannot be looked at at all ends the waiting.
Status MoveIntoPlace(const std::string& temporary, const std::string& target)
{
    WIN32_FILE_ATTRIBUTE_DATA written{};
    bool bWrittenKnown = false;
    DWORD waitMs = 1;
    for (int retry = 0;; ++retry) {
        if (win32::CountedMoveFile(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return Status::Ok();
        const Status failure = LastError();
        if (!MayBeHeldOpen(static_cast<DWORD>(failure.Code())))
            return failure;
        WIN32_FILE_ATTRIBUTE_DATA there{};
        if (GetFileAttributesExA(target.c_str(), GetFileExInfoStandard, &there)) {
            if ((there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return failure;
            if (!bWrittenKnown)
                bWrittenKnown = GetFileAttributesExA(temporary.c_str(), GetFileExInfoStandard, &written) != 0;
            if (bWrittenKnown && win32::IsSameVersion(there, written)) {
                // Not needed any more. Should it stay (a scanner holding it
                // too), a later run's sweep takes it once this process has
                // ended, as after a killed copy.
                win32::RemoveTemporaryFile(temporary);
                return Status::Ok();
            }
            if ((there.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
                return failure;
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return failure;
        }
        if (retry == kHeldMoveRetries)
            return failure;
        Sleep(waitMs);
        waitMs *= 2;
    }
}

} // namespace

Status MakeDirectory(const std::string& path)
{
    if (win32::CountedCreateDirectory(path.c_str()))
        return Status::Ok();
    const Status failure = LastError();
    // Another launcher on the same installation may have made the folder
    // since the probe found nothing: a folder there is the folder asked for.
    // Anything else in the way is still a failure.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (failure.Code() == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Status::Ok();
    return failure;
}

Status CopyFileOver(const std::string& source, const std::string& target)
{
    // The copy goes to a new name beside the target first and then replaces
    // the target in one move, so the target name never holds half a file.
    // The name says who wrote it, so that a later run can remove it if this
    // process is killed before the move (TemporaryFiles.h). A copy made
    // ahead of the walk for exactly this call leaves only the move
    // (CopyAhead.h).
    std::string temporary;
    if (!win32::CCopyAhead::Instance().TakePrepared(source, target, temporary)) {
        if (const Status created = win32::CreateTemporaryFileBeside(FolderOf(target), temporary); !created)
            return created;
        if (!win32::CopyIntoTemporaryFile(source, temporary)) {
            const Status failure = LastError();
            win32::RemoveTemporaryFile(temporary);
            return failure;
        }
    }
    // NOTE: a folder at the target name makes the move fail, as the plain
    // copy would. A failed move leaves the target as it was; the temporary
    // file goes.
    const Status moved = MoveIntoPlace(temporary, target);
    if (!moved)
        win32::RemoveTemporaryFile(temporary);
    return moved;
}

Status RemoveAbandonedTemporaryFiles(const std::string& folder)
{
    const Status swept = win32::SweepAbandonedTemporaryFiles(folder);
    // The walk sweeps each target folder as it starts on its listing: from
    // now on the copies of that listing's files can be made ahead.
    win32::CCopyAhead::Instance().TargetSwept(folder);
    return swept;
}

} // namespace platform
