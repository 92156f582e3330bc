// The image-search task: a keyword is sent to the image-search service for a
// number of result pages and every picture address in the answers is saved.
#pragma once

#include <string>
#include <string_view>

#include "app/reporter.h"
#include "app/state.h"
#include "net/http.h"

namespace pictorva::imagesearch {

// The objURL pattern for links::captureAll; group 1 is the address.
inline constexpr const char* kObjUrlPattern = "\"objURL\"\\:\"(.*?)\"";

// A captured objURL value as a fetchable address: "\/" unescaped, then an
// obfuscated value (beginning with "ippr") decoded; anything else unchanged.
std::string decodeObjUrl(std::string_view captured);

// The request address of the result page at offset; the keyword goes out
// percent-encoded as UTF-8 bytes, spaces included.
std::string searchRequestAddress(const std::string& host, const std::string& keyword,
                                 long long offset);

struct ImageSearchContext {
    TaskSettings& settings;
    RunState& state;
    Reporter& reporter;
    std::string host;  // host[:port] of the search service
    net::FetchOptions netOptions{};
};

enum class RunEnd { Completed, Stopped };

RunEnd runImageSearchTask(ImageSearchContext& ctx);

// The worker entry on the program-wide records and imageSearchHost().
void runImageSearchTask(Reporter& reporter);

// The start steps before the engine runs: keyword, depth, save folder and
// its creation, pause and stop flags cleared.
void prepareImageSearch(const std::string& keywordText, const std::string& depthText);

}  // namespace pictorva::imagesearch
