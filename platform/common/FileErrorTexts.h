#pragma once
// The reasons the file-error message box gives in the program's own words,
// where the system has no Spanish text of its own: one set for both sides,
// each of which maps its own error numbers onto them.
#include <string>

namespace platform {

// Why a folder could not be read, in Spanish, for the platform's own error
// number: the system's text where it has a Spanish one, else the texts below,
// else a generic one with the number. Provided by each side.
std::string FileErrorReason(int code);

} // namespace platform

namespace platform::file_error_text {

inline constexpr const char* kInputOutput = "Error de entrada/salida";
inline constexpr const char* kAccessDenied = "Permiso denegado";
inline constexpr const char* kNotFound = "No existe el archivo o el directorio";
inline constexpr const char* kNotAFolder = "No es un directorio";
inline constexpr const char* kStale = "La referencia al archivo ya no es válida";
inline constexpr const char* kTooManyOpen = "Demasiados archivos abiertos";
inline constexpr const char* kTooManyOpenInSystem = "Demasiados archivos abiertos en el sistema";
inline constexpr const char* kNoMemory = "No hay memoria suficiente";
inline constexpr const char* kNetworkGone = "El recurso de red ya no está disponible";
// Any other failure: this text and the system's error number.
inline constexpr const char* kOtherPrefix = "Error del sistema ";

} // namespace platform::file_error_text
