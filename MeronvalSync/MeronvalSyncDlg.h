#pragma once
#include <cstdint>
#include <string>

#include "platform/FolderRelation.h"
#include "platform/Resources.h"
#include "platform/Window.h"

// The progress window: a fixed-size modal splash dialog whose first paint runs
// the synchronization. Every operation of the run is a member of it.
class CMeronvalSyncDlg : public platform::Dialog {
public:
    CMeronvalSyncDlg(std::string sourceDll, std::string targetDll, std::string sourceRpt,
                     std::string targetRpt, std::string cmdLine, platform::Dialog* pParent = nullptr);
    ~CMeronvalSyncDlg() override;

    // Where a minimized window's icon is drawn: centred, the division
    // truncating toward zero.
    static platform::Size IconPosition(platform::Size client, platform::Size icon);
    // The caption for a local calendar year.
    static std::string FormatCaption(int year);

    // Status line with its error latch.
    void ShowStatus(const std::string& text, std::uint32_t pauseMs);
    void ShowError(const std::string& text);
    void ShowProgress(const std::string& text);

    void RunSynchronization();
    // The error outcome of the run: the summary, its pause, OK.
    void EndRunWithErrors();
    void MirrorTree(std::string source, std::string target);
    int CheckInstallLayout(std::string targetDll);
    int DirectoryExists(std::string path);

    const std::string& CmdLine() const { return m_strCmdLine; }
    const std::string& Caption() const { return m_strCaption; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange() override;
    void OnPaint() override;
    platform::IconHandle OnQueryDragIcon() override;

private:
    platform::IconHandle m_hIcon;
    platform::StaticControl m_stStatus;
    bool m_bFirstPaint;
    bool m_bErrorShown;
    std::string m_strSourceDll;
    std::string m_strTargetDll;
    std::string m_strSourceRpt;
    std::string m_strTargetRpt;
    std::string m_strCmdLine;
    std::string m_strCaption;
    platform::StaticControl m_stPicture;
    platform::Bitmap m_bmpSplash;
    std::int32_t m_bSplashLoaded;
    // The walk of MirrorTree under way: how many levels deep it is, the
    // target its outermost level was given, whether its source lies in that
    // target, and the folders it has created.
    int m_nMirrorLevels = 0;
    std::string m_strWalkTarget;
    bool m_bSourceInsideTarget = false;
    platform::FolderSet m_setWalkCreated;
};
