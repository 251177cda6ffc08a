// The program's dialog templates register themselves with the platform when
// the program starts, as a module's resources become findable on Windows by
// being linked in. Linked into every program that uses the system's classes.
#include "DialogTemplates.h"

namespace {

const bool g_bRegistered = [] {
    platform::RegisterDialogTemplate(ProgressDialogTemplate());
    return true;
}();

} // namespace
