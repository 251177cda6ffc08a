// One-way mirroring of a folder tree: files that are missing in the target or
// differ in last-write second or length are copied over it, missing folders
// are created, and nothing is ever deleted.
#include "MeronvalSyncDlg.h"
#include "platform/FileFind.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

void CMeronvalSyncDlg::MirrorTree(std::string source, std::string target)
{
    platform::FileFind sourceFinder;
    platform::FileFind targetProbe;
    // A folder named exactly Lib is mirrored one level deep only: nothing
    // whose source path passes through it is descended into.
    static const std::string kLibComponent = platform::EnclosedComponent("Lib");

    try {
        bool bMoreEntries = sourceFinder.StartListing(source);
        if (!bMoreEntries) {
            ShowError("ERROR: No se pudo encontrar el archivo origen.");
            return;
        }
        // Housekeeping, not mirroring: what a killed copy left in this target
        // folder goes. A folder that cannot be cleaned is no error of the
        // run; the mirroring below finds out for itself what it cannot do.
        (void)platform::RemoveAbandonedTemporaryFiles(target);

        while (bMoreEntries) {
            bMoreEntries = sourceFinder.Step();
            const std::string name = sourceFinder.Name();

            if (sourceFinder.IsDirectory() && !sourceFinder.IsDots()) {
                const std::string targetEntry = platform::JoinPath(target, name);
                if (!targetProbe.StartProbe(targetEntry)) {
                    if (!platform::MakeDirectory(targetEntry))
                        ShowError("ERROR: No se pudo crear el directorio " + name);
                }
                const std::string sourceChild = platform::JoinPath(source, name);
                const std::string targetChild = platform::JoinPath(target, name);
                if (sourceChild.find(kLibComponent) == std::string::npos)
                    MirrorTree(sourceChild, targetChild);
                continue;
            }
            if (sourceFinder.IsDots())
                continue;

            ShowProgress("Sincronizando: " + name);
            const std::string targetEntry = platform::JoinPath(target, name);
            if (targetProbe.StartProbe(targetEntry)) {
                targetProbe.Step();
                if (sourceFinder.LastWriteSeconds() == targetProbe.LastWriteSeconds() &&
                    sourceFinder.Length() == targetProbe.Length())
                    continue;
            }
            if (!platform::CopyFileOver(sourceFinder.FullPath(), targetEntry))
                ShowError("ERROR: No se pudo sincronizar " + name);
        }
    } catch (const platform::FileException& e) {
        // Only this level ends; the finders close with it and the caller
        // goes on with its next entry. The latch is left as it is.
        e.ReportError();
    }
}
