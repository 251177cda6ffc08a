#pragma once
#include "platform/DialogTemplate.h"

// Dialog template 102, the progress window.
const platform::DialogTemplate& ProgressDialogTemplate();
