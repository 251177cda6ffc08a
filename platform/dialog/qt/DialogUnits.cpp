#include "DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace platform {

namespace {

// "MS Shell Dlg" is an alias that Windows resolves to its dialog font. Here
// it becomes DejaVu Sans Condensed when installed: at 8 points and 96 dpi its
// base units are 6 x 13 pixels, those of the Windows dialog font, so a layout
// made in dialog units comes out as designed (the splash picture fills its
// frame). Otherwise the system's sans font, whose wider letters make the
// window wider than the picture.
QString LocalFamily(const QString& family)
{
    if (family.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) != 0 &&
        family.compare(QLatin1String("MS Shell Dlg 2"), Qt::CaseInsensitive) != 0)
        return family;
    const QString condensed = QStringLiteral("DejaVu Sans Condensed");
    if (QFontDatabase::hasFamily(condensed))
        return condensed;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// MulDiv for the non-negative values of a template.
int Scale(int value, int base, int divisor)
{
    const long long product = static_cast<long long>(value) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

} // namespace

QFont DialogFont(const DialogTemplate& tmpl)
{
    QFont font(LocalFamily(QString::fromUtf8(tmpl.strFontName.data(), qsizetype(tmpl.strFontName.size()))));
    font.setPointSize(tmpl.nPointSize);
    // Weight 0 is the font's default weight; otherwise the Windows scale
    // (100 to 900), which Qt 6 shares.
    if (tmpl.nWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(tmpl.nWeight));
    font.setItalic(tmpl.bItalic);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    // Windows takes the extent of the 52 letters, not the font's declared
    // average width, and rounds it the same way.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    return {(metrics.horizontalAdvance(letters) / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(DialogBaseUnits units, int x, int y, int cx, int cy)
{
    return {Scale(x, units.cx, 4), Scale(y, units.cy, 8), Scale(cx, units.cx, 4), Scale(cy, units.cy, 8)};
}

} // namespace platform
