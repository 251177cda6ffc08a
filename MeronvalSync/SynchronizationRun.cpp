// The synchronization run, performed once, on the window's first paint.
#include "MeronvalSyncDlg.h"
#include "platform/Pause.h"

namespace {
constexpr std::uint32_t kSplashPauseMs = 1000;
constexpr std::uint32_t kErrorPauseMs = 5000;
constexpr std::uint32_t kSuccessPauseMs = 1000;
}

void CMeronvalSyncDlg::RunSynchronization()
{
    if (!m_bFirstPaint)
        return;
    // Cleared before anything else: the repaints below come back through
    // OnPaint, and they must only paint.
    m_bFirstPaint = false;

    RedrawNow();
    platform::Pause(kSplashPauseMs);

    // Both program folders are required; a failure here or in the layout check cancels the dialog
    // before any file is touched, so the main program is not started.
    if (m_strSourceDll.empty() || m_strTargetDll.empty()) {
        ShowStatus("ERROR: Parámetros de llamada incorrectos, no se puede ejecutar", kErrorPauseMs);
        OnCancel();
        return;
    }

    if (!CheckInstallLayout(m_strTargetDll)) {
        ShowStatus("ERROR: La estructura de directorios no es correcta, no se puede ejecutar", kErrorPauseMs);
        OnCancel();
        return;
    }

    MirrorTree(m_strSourceDll, m_strTargetDll);

    // The report pair is optional: with either folder missing, it is skipped without an error.
    if (!m_strSourceRpt.empty() && !m_strTargetRpt.empty())
        MirrorTree(m_strSourceRpt, m_strTargetRpt);

    // MirrorTree returns nothing; its errors show only in this latch, which covers both walks.
    if (m_bErrorShown) {
        EndRunWithErrors();
        return;
    }

    ShowStatus("Espere mientras se carga la aplicación.", kSuccessPauseMs);
    OnOK();
}

void CMeronvalSyncDlg::EndRunWithErrors()
{
    // With the latch still set, ShowStatus would pause without showing the summary.
    m_bErrorShown = false;
    ShowStatus("Errores en sincronización. El sistema puede que no funcione correctamente.", kErrorPauseMs);
    OnOK();
}
