#pragma once
#include <windows.h>

namespace platform {
// The window of the dialog that is running modally, or null: the owner of
// the file-error message box.
HWND ActiveDialogWindow();
}
