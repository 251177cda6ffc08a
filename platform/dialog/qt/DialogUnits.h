#pragma once
// Dialog units, as Windows measures them: a quarter of the dialog font's
// average character width across, an eighth of its height down.
#include <QFont>
#include <QRect>

#include "platform/DialogTemplate.h"

namespace platform {

struct DialogBaseUnits {
    int cx = 0; // average character width in pixels
    int cy = 0; // character height in pixels
};

// The template's font, with the Windows shell font mapped to a local one.
QFont DialogFont(const DialogTemplate& tmpl);
DialogBaseUnits BaseUnitsOf(const QFont& font);
// MapDialogRect: each value scaled and rounded half away from zero.
QRect MapDialogRect(DialogBaseUnits units, int x, int y, int cx, int cy);

} // namespace platform
