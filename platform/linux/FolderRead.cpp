/*
 * Ends a folder read: the pool forgets its owner before the directory stream is closed under it.
 */
#include "FolderRead.h"

#include "SystemCalls.h"

namespace platform::linux_os {

void WithdrawFolderRead(FolderReadTask& read)
{
    read.pPool->Forget(read.owner);
}

void CloseFolderRead(FolderReadTask& read)
{
    if (read.dir != nullptr)
        Sys().closedir(read.dir);
    // Makes a second close do nothing.
    read.dir = nullptr;
}

void DropFolderRead(FolderReadTask& read)
{
    WithdrawFolderRead(read);
    CloseFolderRead(read);
}

} // namespace platform::linux_os
