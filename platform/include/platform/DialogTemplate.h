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

// The program's dialog templates, provided by its resources.
const DialogTemplate* FindDialogTemplate(int id);

} // namespace platform
