// The settings file: one INI section named after the program. Every write
// replaces the file atomically and keeps all other sections, keys and lines.
#pragma once

#include <string>

namespace pictorva {

// The INI layer on an explicit file and section.
std::string iniRead(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue);
bool iniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value);

// On appValues().settingsPath, section appValues().softwareName.
std::string readSetting(const std::string& key, const std::string& defaultValue);
void writeSetting(const std::string& key, const std::string& value);
bool readFlag(const std::string& key, bool current);
void writeFlag(const std::string& key, bool value);

// "主体网址" stores every "=" as "等于".
std::string escapePattern(const std::string& pattern);
std::string unescapePattern(const std::string& stored);

// Our own settings, kept under keys of their own in the same section.
std::string homePageUrl();      // key "HomePage"
std::string imageSearchHost();  // key "ImageSearchHost", default "image.baidu.com"

}  // namespace pictorva
