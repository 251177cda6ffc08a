// Dialog template 102, the progress window: the one description from which
// the Linux window is built, and which the Windows resource script matches.
#include "DialogTemplates.h"

#include "../Resource.h"

namespace {

using Kind = platform::DialogControlTemplate::Kind;

constexpr platform::DialogControlTemplate kProgressControls[] = {
    {IDC_STATUS, Kind::StaticText, "Espere, por favor.", 9, 347, 474, 13, 0x50020201, 0x20000},
    {-1, Kind::GroupBox, "", 7, 341, 481, 22, 0x50000007, 0},
    {-1, Kind::GroupBox, "", 7, 3, 481, 336, 0x50000007, 0},
    {IDC_PICTURE, Kind::StaticBitmap, "", 8, 7, 145, 164, 0x5000000E, 0},
};

constexpr platform::DialogTemplate kProgressDialog = {
    IDD_MERONVALSYNC_DIALOG,
    0x90C000C8,
    0x40000,
    0, 0, 495, 369,
    "MS Shell Dlg", 8, 0, false, 1,
    "  D U D I Z O D O  \u00AE      -      \u00A9 2008-2011 MERONVAL      -      Sincronizador de Versiones",
    kProgressControls,
};

} // namespace

const platform::DialogTemplate& ProgressDialogTemplate()
{
    return kProgressDialog;
}
