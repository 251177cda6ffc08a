#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// One control of a dialog template, in dialog units.
struct DialogControlTemplate {
    enum class Kind { StaticText, GroupBox, StaticBitmap };
    int nId;
    Kind kind;
    std::string_view strText;
    int x, y, cx, cy;
    std::uint32_t dwStyle;
    std::uint32_t dwExStyle;
};

// A dialog template: the single description from which the window is built.
struct DialogTemplate {
    int nId;
    std::uint32_t dwStyle;
    std::uint32_t dwExStyle;
    int x, y, cx, cy;
    std::string_view strFontName;
    int nPointSize;
    int nWeight;
    bool bItalic;
    int nCharSet;
    std::string_view strCaption;
    std::span<const DialogControlTemplate> controls;
};

// Hands one of the program's dialog templates to the platform: a dialog with
// that template's id is built from it. The program's resources register
// their templates when the program starts, before any dialog runs; the
// platform never looks for them in the program's own code. The template must
// live as long as the program.
// NOTE: Windows reads its templates from the program file (the resource
// script); there this does nothing.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);

} // namespace platform
