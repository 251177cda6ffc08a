/*
 * Splits the launcher's command line into four folder texts and a remainder, and hands all five to
 * the modal progress window. ParseCommandLine works in two passes over one table of keys:
 * ExtractSwitch reads the values, then RemoveAll cuts each key with its value out of the text.
 * When the window ends with OK, the main program is started from the target folder with the
 * remainder as its arguments.
 */
#include "MeronvalSync.h"

#include <memory>

#include "MeronvalSyncDlg.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Window.h"

namespace {

// The switch keys, in the order in which they are handled, with their entries.
struct SwitchKey {
    std::string_view strKey;
    SyncParameter entry;
};
constexpr SwitchKey kSwitchKeys[] = {
    {"/SOURCEDLL-", kSourceDll},
    {"/TARGETDLL-", kTargetDll},
    {"/SOURCERPT-", kSourceRpt},
    {"/TARGETRPT-", kTargetRpt},
};

constexpr char kMainProgramName[] = "MERONVAL.exe";

// Removes every occurrence of text, left to right and without overlap.
void RemoveAll(std::string& subject, std::string_view text)
{
    // An empty text would keep the search on one spot for good; the caller's text begins with a
    // key. What a removal joins is not searched again: "ab" taken out of "aabb" leaves "ab".
    std::string result;
    result.reserve(subject.size());
    std::size_t from = 0;
    for (std::size_t at = subject.find(text); at != std::string::npos; at = subject.find(text, from)) {
        result.append(subject, from, at - from);
        from = at + text.size();
    }
    result.append(subject, from, std::string::npos);
    subject = std::move(result);
}

} // namespace

bool CMeronvalSync::InitInstance()
{
    platform::InitCommonControls();
    Application::InitInstance();
    EnableControlContainer();
    SetRegistryKey("Aplicaciones generadas con el Asistente para aplicaciones local");

    const std::string cmdLine = CommandLine();
    auto params = std::make_unique<SyncParameters>();
    ParseCommandLine(cmdLine, *params);

    auto dlg = std::make_unique<CMeronvalSyncDlg>((*params)[kSourceDll], (*params)[kTargetDll],
                                                  (*params)[kSourceRpt], (*params)[kTargetRpt],
                                                  (*params)[kRemainingCommandLine], nullptr);
    m_pMainWnd = dlg.get();
    const int nResponse = dlg->DoModal();
    // The pointer is borrowed from dlg, so it is cleared before dlg is destroyed.
    m_pMainWnd = nullptr;
    // A run with copy errors also ends with OK, so the program is started then too.
    if (nResponse == platform::Dialog::kOk) {
        // Whether the main application could be started is not the
        // launcher's concern: it ends the same way either way.
        (void)platform::StartProgram(platform::JoinPath((*params)[kTargetDll], kMainProgramName),
                                     (*params)[kRemainingCommandLine]);
    }
    return false;
}

void CMeronvalSync::ExtractSwitch(std::string_view cmdLine, std::string_view key, std::string& value)
{
    const std::size_t at = cmdLine.find(key);
    if (at == std::string_view::npos)
        return;
    const std::string_view rest = cmdLine.substr(at + key.size());
    value.append(rest.substr(0, rest.find(' ')));
}

void CMeronvalSync::ParseCommandLine(std::string cmdLine, SyncParameters& params)
{
    for (const SwitchKey& sw : kSwitchKeys) {
        // ExtractSwitch appends, so old content must go first.
        params[sw.entry].clear();
        ExtractSwitch(cmdLine, sw.strKey, params[sw.entry]);
    }
    // Cutting waits until every value is read from the intact text. Blanks around a switch stay:
    // "/SOURCEDLL-A /TARGETDLL-B x" leaves two blanks and x.
    for (const SwitchKey& sw : kSwitchKeys) {
        std::string keyAndValue(sw.strKey);
        keyAndValue += params[sw.entry];
        RemoveAll(cmdLine, keyAndValue);
    }
    params[kRemainingCommandLine] = std::move(cmdLine);
}
