// Why a folder could not be read, in Spanish, from Linux's error numbers.
#include <cerrno>
#include <cstring>

#include "FileErrorReason.h"
#include "FileErrorTexts.h"

namespace platform {

namespace linux_os {

namespace {

const char* OwnText(int error)
{
    namespace text = file_error_text;
    switch (error) {
    case EIO:
        return text::kInputOutput;
    case EACCES:
        return text::kAccessDenied;
    case ENOENT:
        return text::kNotFound;
    case ENOTDIR:
        return text::kNotAFolder;
    case ESTALE:
        return text::kStale;
    case EMFILE:
        return text::kTooManyOpen;
    case ENFILE:
        return text::kTooManyOpenInSystem;
    case ENOMEM:
        return text::kNoMemory;
    default:
        return nullptr;
    }
}

locale_t UntranslatedLocale()
{
    static const locale_t untranslated = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return untranslated;
}

} // namespace

std::string SpanishReason(int error, locale_t spanish)
{
    // A locale whose messages are not installed answers with the
    // untranslated text, which is not Spanish.
    if (spanish != locale_t(0) && error > 0 && UntranslatedLocale() != locale_t(0)) {
        const std::string system = strerror_l(error, spanish);
        if (!system.empty() && system != strerror_l(error, UntranslatedLocale()))
            return system;
    }
    if (const char* own = OwnText(error))
        return own;
    return file_error_text::kOtherPrefix + std::to_string(error);
}

std::string SpanishReason(int error)
{
    // Looked up once; kept for the life of the process, like the C
    // library's own locales.
    static const locale_t spanish = newlocale(LC_MESSAGES_MASK, "es_ES.UTF-8", locale_t(0));
    return SpanishReason(error, spanish);
}

} // namespace linux_os

std::string FileErrorReason(int code)
{
    return linux_os::SpanishReason(code);
}

} // namespace platform
