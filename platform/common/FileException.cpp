// The file error's description, the same text on both sides; each side gives
// the reason in Spanish from its own error numbers (FileErrorReason).
#include "FileErrorTexts.h"
#include "platform/FileFind.h"

namespace platform {

std::string FileException::Description() const
{
    return "No se pudo leer la carpeta " + m_strPath + ": " + FileErrorReason(m_cause.Code());
}

} // namespace platform
