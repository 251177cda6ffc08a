#include <windows.h>

#include <string>

#include "ActiveWindow.h"
#include "FileErrorTexts.h"
#include "SystemText.h"
#include "platform/FileFind.h"

namespace platform {

namespace {

// The system's text for the error in one language, without the full stop
// it ends with; empty when the system has none in that language.
std::string SystemReason(DWORD code, WORD language)
{
    std::string text = SystemText(code, language);
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

const char* OwnText(DWORD code)
{
    namespace text = file_error_text;
    switch (code) {
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return text::kInputOutput;
    case ERROR_ACCESS_DENIED:
        return text::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return text::kNotFound;
    case ERROR_DIRECTORY:
        return text::kNotAFolder;
    case ERROR_TOO_MANY_OPEN_FILES:
        return text::kTooManyOpen;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return text::kNoMemory;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
        return text::kNetworkGone;
    default:
        return nullptr;
    }
}

} // namespace

// The system's own text where it has a Spanish one (a text that differs from
// the English one), otherwise the program's own, as on Linux.
std::string FileErrorReason(int code)
{
    const DWORD error = static_cast<DWORD>(code);
    if (code > 0) {
        const std::string spanish = SystemReason(error, MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN));
        if (!spanish.empty() && spanish != SystemReason(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)))
            return spanish;
    }
    if (const char* own = OwnText(error))
        return own;
    return file_error_text::kOtherPrefix + std::to_string(code);
}

void FileException::ReportError() const
{
    // Modal over the progress window, like the class library's error box.
    MessageBoxA(ActiveDialogWindow(), Description().c_str(), "MeronvalSync", MB_OK);
}

} // namespace platform
