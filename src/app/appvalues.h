// Application values, set once at start-up and read-only afterwards.
#pragma once

#include <string>

#include "app/version.h"

namespace pictorva {

struct AppValues {
    std::string softwareName = "Pictorva";
    std::string versionText = kProgramVersion;
    std::string settingsPath;      // the INI file
    std::string dataFolder;        // ends with "/"
    std::string mainDatabasePath;  // dataFolder + softwareName + ".mdb"
    std::string taskDbFolder;      // XDG data + "/Pictorva/Setting/"
    std::string pictureRoot;       // Pictures folder + "/Pictorva/"
};

AppValues& appValues();

// softwareName + " v" + versionText.
std::string baseTitle();
// The start-up title: base title plus the slogan.
std::string startupTitle();

}  // namespace pictorva
