#pragma once
#include <locale.h>

#include <string>

namespace platform::linux_os {

// Why a folder could not be read, in Spanish, for the file-error message box.
// The system's own text in the given locale when it has one (a text that
// differs from the untranslated one); otherwise the program's own short text
// for the failures a listing meets, or a generic text with the number.
// spanish may be (locale_t)0: the program's texts are used.
std::string SpanishReason(int error, locale_t spanish);

// The same, in the machine's es_ES.UTF-8 locale where it is installed.
std::string SpanishReason(int error);

} // namespace platform::linux_os
