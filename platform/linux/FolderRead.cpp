#include "FolderRead.h"

#include "SystemCalls.h"

namespace platform::linux_os {

void DropFolderRead(FolderReadTask& read)
{
    read.pPool->Forget(read.owner);
    if (read.dir != nullptr)
        Sys().closedir(read.dir);
    read.dir = nullptr;
}

} // namespace platform::linux_os
