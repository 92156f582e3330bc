// The settings file as another program or a damaged disk may leave it: the
// input is the file, and a key written into it must read back as written
// while the reader copes with whatever else the file holds.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace {

std::string settingsFile;

// A name of letters and digits from the input's bytes, never empty.
std::string nameFrom(std::string_view bytes) {
    std::string name;
    for (const char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name.push_back(c);
    }
    return name.empty() ? "K" : name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory file system where there is one: every write ends in fsync.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr ? base : "/tmp") + "/fuzz_ini_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    settingsFile = folder + "/settings.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first 16 bytes name the section and the key; the value is taken
    // from the middle of the file, as one line without outer blanks.
    const std::string section = nameFrom(input.substr(0, 8));
    const std::string key = nameFrom(input.substr(std::min<std::size_t>(8, size), 8));
    std::string value(input.substr(size / 2, 64));
    for (char& c : value) {
        if (c == '\r' || c == '\n') c = '_';
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);

    {
        std::ofstream out(settingsFile, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    pictorva::iniRead(settingsFile, section, key, "default");
    if (!pictorva::iniWrite(settingsFile, section, key, value)) __builtin_trap();
    if (pictorva::iniRead(settingsFile, section, key, "default") != value) __builtin_trap();
    // Writing the same again leaves the same file.
    std::string once;
    {
        std::ifstream in(settingsFile, std::ios::binary);
        once.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!pictorva::iniWrite(settingsFile, section, key, value)) __builtin_trap();
    std::ifstream in(settingsFile, std::ios::binary);
    const std::string twice((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (twice != once) __builtin_trap();
    return 0;
}
