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
inline const std::string kSyncFailedPrefix = "ERROR: No se pudo sincronizar ";
inline const std::string kCreateFailedPrefix = "ERROR: No se pudo crear el directorio ";

// The texts about one entry, by its name.
inline std::string Progress(const std::string& name)
{
    return kProgressPrefix + name;
}

inline std::string SyncFailed(const std::string& name)
{
    return kSyncFailedPrefix + name;
}

inline std::string CreateFailed(const std::string& name)
{
    return kCreateFailedPrefix + name;
}

// The file-error message box: a listing that broke off while it was read.
// An input/output error reads the same in the program's own words and in the
// system's Spanish ones.
inline const std::string kInputOutputReason = "Error de entrada/salida";

inline std::string FolderReadFailed(const std::string& folder, const std::string& reason = kInputOutputReason)
{
    return "No se pudo leer la carpeta " + folder + ": " + reason;
}

} // namespace testing_support
