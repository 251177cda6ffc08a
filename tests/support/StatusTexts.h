#pragma once
// The status line's texts, as a user reads them, for the tests to expect.
#include <string>

namespace testing_support {

inline const std::string kWait = "Espere, por favor.";
inline const std::string kParamsError = "ERROR: Parámetros de llamada incorrectos, no se puede ejecutar";
inline const std::string kLayoutError = "ERROR: La estructura de directorios no es correcta, no se puede ejecutar";
inline const std::string kWarning = "Errores en sincronización. El sistema puede que no funcione correctamente.";
inline const std::string kSuccess = "Espere mientras se carga la aplicación.";
inline const std::string kNoSource = "ERROR: No se pudo encontrar el archivo origen.";
inline const std::string kProgressPrefix = "Sincronizando: ";

} // namespace testing_support
