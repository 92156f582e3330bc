// The image-search task: a keyword is sent to the image-search service for a
// number of result pages and every picture address in the answers is saved.
#pragma once

#include <string>
#include <string_view>

#include "tasks/common/events.h"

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

// The result pages of run.state.searchKeyword at run.searchHost and their
// pictures, named by their addresses' last segments.
tasks::TaskEnd runImageSearch(tasks::TaskRun& run, tasks::TaskEvents& events);

// The start steps before the engine runs: keyword, depth, save folder and
// its creation, pause and stop flags cleared.
void prepareImageSearch(const std::string& keywordText, const std::string& depthText);

}  // namespace pictorva::imagesearch
