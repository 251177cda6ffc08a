#pragma once
// One name of a listing read ahead (ListingPrefetch.h), with the two status
// calls handed out for it: the name in the listing's own folder, and the
// same name in the target folder; and its copy, when it is written ahead
// (CopyAhead.h).
#include <dirent.h>

#include <string>
#include <vector>

#include "CopyAhead.h"
#include "StatPool.h"

namespace platform::linux_os {

// The status of the name in the target folder; when the name is a folder
// there, its follow-up reads that folder for what killed copies left in it,
// so that the sweep the walk makes on entering it finds it read.
struct TargetStatusTask : StatTask {
    // The target folder by its resolved text; set with followUp.
    const std::string* pTargetFolder = nullptr;
    // The folder was read to its end, and these are its temporary names.
    bool bRead = false;
    std::vector<std::string> temporaryNames;
};

struct ListingSlot {
    std::string name;
    bool bDots = false;
    unsigned char type = DT_UNKNOWN; // as the listing read it
    StatTask source;
    TargetStatusTask target;
    CopyAheadTask copy;
};

} // namespace platform::linux_os
