/*
 * Sets up the progress window and uses its painting to drive the synchronization. The constructor
 * stores the folder texts and loads the images, OnInitDialog sets caption and icons, and OnPaint
 * draws, then calls RunSynchronization. That call is made on every paint, and m_bFirstPaint lets
 * only the first one do the work.
 */
#include "MeronvalSyncDlg.h"

#include "Resource.h"
#include "platform/Clock.h"

// Members are initialised in the order of their declaration, so m_bmpSplash must stay declared
// before m_bSplashLoaded, whose initialiser attaches the bitmap to it.
CMeronvalSyncDlg::CMeronvalSyncDlg(std::string sourceDll, std::string targetDll, std::string sourceRpt,
                                   std::string targetRpt, std::string cmdLine, platform::Dialog* pParent)
    : Dialog(IDD_MERONVALSYNC_DIALOG, pParent)
    , m_hIcon(platform::LoadIconResource(IDR_MAINFRAME))
    , m_bFirstPaint(true)
    , m_bErrorShown(false)
    , m_strSourceDll(std::move(sourceDll))
    , m_strTargetDll(std::move(targetDll))
    , m_strSourceRpt(std::move(sourceRpt))
    , m_strTargetRpt(std::move(targetRpt))
    , m_strCmdLine(std::move(cmdLine))
    , m_bSplashLoaded(m_bmpSplash.Attach(platform::LoadBitmapResource(IDB_SPLASH)) ? 1 : 0)
{
}

CMeronvalSyncDlg::~CMeronvalSyncDlg() = default;

void CMeronvalSyncDlg::DoDataExchange()
{
    Dialog::DoDataExchange();
    platform::BindControl(*this, IDC_STATUS, m_stStatus);
    platform::BindControl(*this, IDC_PICTURE, m_stPicture);
}

std::string CMeronvalSyncDlg::FormatCaption(int year)
{
    return "D U D I Z O D O  \u00AE - \u00A9 2008-" + std::to_string(year) +
           " MERONVAL - Sincronizador de Versiones";
}

bool CMeronvalSyncDlg::OnInitDialog()
{
    Dialog::OnInitDialog();

    // Stays 0 when the clock or the conversion to local time gives nothing; the caption then reads
    // "2008-0".
    int year = 0;
    if (const auto now = platform::CurrentTime()) {
        if (const auto local = platform::ToLocalTime(*now))
            year = local->nYearsSince1900 + 1900;
    }
    m_strCaption = FormatCaption(year);
    SetCaption(m_strCaption);

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    return true;
}

platform::Size CMeronvalSyncDlg::IconPosition(platform::Size client, platform::Size icon)
{
    // The added 1 rounds an odd gap up: client 101 and icon 32 give 70 / 2 = 35. An icon larger
    // than the client area gets a negative position: 20 and 32 give -11 / 2 = -5.
    return {(client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2};
}

void CMeronvalSyncDlg::OnPaint()
{
    if (IsMinimized()) {
        platform::PaintContext dc(*this);
        dc.EraseIconBackground();
        const platform::Size at = IconPosition(ClientSize(), platform::SystemIconSize());
        dc.DrawIcon(at.cx, at.cy, m_hIcon);
    } else {
        Dialog::OnPaint();
    }
    if (m_bSplashLoaded)
        m_stPicture.SetBitmap(m_bmpSplash.Handle());
    // The run is the whole life of the window: anything unexpected that
    // leaves it (the mirroring catches every file error itself) would leave
    // the window standing with nothing left to end it. It ends the way a run
    // with errors ends.
    try {
        // Repaints during the run re-enter OnPaint and return from this call at once.
        RunSynchronization();
    } catch (...) {
        EndRunWithErrors();
    }
}

platform::IconHandle CMeronvalSyncDlg::OnQueryDragIcon()
{
    return m_hIcon;
}
