// The image-search task: a keyword is sent to the image-search service for a
// number of result pages and every picture address in the answers is saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tasks/common/events.h"

namespace pictorva::imagesearch {

// The objURL values of an answer, in answer order: what stands between
// "objURL":" (in any letter case) and the next double quote, line breaks
// and backslashes included. The search for the next one starts after that
// quote; an entry without its closing quote ends the list.
std::vector<std::string> objUrlsOf(std::string_view answer);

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

// A run of the keyword and depth as typed (nothing is checked), its save
// folder created; refused only when the network choice cannot be used.
// saveFolder, when given (ending with "/"), takes the keyword's folder's place.
tasks::StartResult startImageSearch(const std::string& keywordText, const std::string& depthText,
                                    const tasks::NetworkChoice& network,
                                    const std::string& saveFolder = {});

}  // namespace pictorva::imagesearch
