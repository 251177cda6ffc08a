#include <windows.h>

#include "ActiveWindow.h"
#include "platform/FileFind.h"

namespace platform {

std::string FileException::Description() const
{
    return "No se pudo leer la carpeta " + m_strPath + ": " + m_cause.Describe();
}

void FileException::ReportError() const
{
    // Modal over the progress window, like the class library's error box.
    MessageBoxA(ActiveDialogWindow(), Description().c_str(), "MeronvalSync", MB_OK);
}

} // namespace platform
