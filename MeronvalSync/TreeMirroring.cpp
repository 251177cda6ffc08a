// One-way mirroring of a folder tree: files that are missing in the target or
// differ in last-write second or length are copied over it, missing folders
// are created, and nothing is ever deleted.
#include "MeronvalSyncDlg.h"
#include "platform/FileFind.h"
#include "platform/FileSystem.h"
#include "platform/FolderRelation.h"
#include "platform/Path.h"

namespace {

// Counts the levels of the walk under way, so that its outermost level is
// known to the levels below it, however it is left.
class WalkLevel {
public:
    explicit WalkLevel(int& nLevels) : m_nLevels(++nLevels) {}
    ~WalkLevel() { --m_nLevels; }
    WalkLevel(const WalkLevel&) = delete;
    WalkLevel& operator=(const WalkLevel&) = delete;
    bool IsOutermost() const { return m_nLevels == 1; }

private:
    int& m_nLevels;
};

} // namespace

void CMeronvalSyncDlg::MirrorTree(std::string source, std::string target)
{
    platform::FileFind sourceFinder;
    platform::FileFind targetProbe;
    // A folder named exactly Lib is mirrored one level deep only: nothing
    // whose source path passes through it is descended into.
    static const std::string kLibComponent = platform::EnclosedComponent("Lib");
    const WalkLevel level(m_nMirrorLevels);
    if (level.IsOutermost()) {
        m_strWalkTarget = target;
        m_bSourceInsideTarget = platform::IsSameOrInside(source, target);
        m_setWalkCreated.Clear();
    }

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
                const std::string sourceChild = platform::JoinPath(source, name);
                // A walk never reads what it writes. A folder it made itself,
                // met again in the source (through a link in the target that
                // leads back into the source), would be filled with copies
                // of itself, level after level.
                if (m_setWalkCreated.Contains(sourceChild))
                    continue;
                // The walk's own target met inside its source (an
                // installation on the share itself) likewise. But where the
                // source itself lies in the target (an update folder dropped
                // into the installation), every source folder does, and each
                // is mirrored into a shallower folder than itself.
                if (!m_bSourceInsideTarget && platform::IsSameOrInside(sourceChild, m_strWalkTarget))
                    continue;
                const std::string targetEntry = platform::JoinPath(target, name);
                if (!targetProbe.StartProbe(targetEntry)) {
                    if (platform::MakeDirectory(targetEntry)) {
                        // A folder made but not examinable cannot be told
                        // as the walk's own later; whoever lists it meets
                        // the same failure.
                        (void)m_setWalkCreated.Add(targetEntry);
                    } else {
                        ShowError("ERROR: No se pudo crear el directorio " + name);
                    }
                }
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
