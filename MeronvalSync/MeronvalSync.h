#pragma once
#include <array>
#include <string>
#include <string_view>

#include "platform/Application.h"

// The five texts that ParseCommandLine fills.
enum SyncParameter {
    kRemainingCommandLine = 0,
    kSourceDll = 1,
    kTargetDll = 2,
    kSourceRpt = 3,
    kTargetRpt = 4,
};
using SyncParameters = std::array<std::string, 5>;

// The launcher: takes its command line apart, runs the progress window and,
// when that ends with OK, starts the main application.
class CMeronvalSync : public platform::Application {
public:
    bool InitInstance() override;

    // Picks the four folder switches out of the command line; everything else
    // is left, as it stands, in entry 0.
    static void ParseCommandLine(std::string cmdLine, SyncParameters& params);
    // Appends the value of the first occurrence of key to value: the text
    // behind the key up to the first blank or the end.
    static void ExtractSwitch(std::string_view cmdLine, std::string_view key, std::string& value);
};

extern CMeronvalSync theApp;
