// Addresses generated from a numbered pattern: "(*)" (or, without it, "*")
// stands for the number.
#pragma once

#include <string>
#include <vector>

namespace pictorva::singlepage {

// One address per number from the leading number of fromText to that of
// toText, both truncated toward zero and both included; counts down when
// the first is above the last.
std::vector<std::string> batchAddresses(const std::string& pattern, const std::string& fromText,
                                        const std::string& toText);

// The same, each address followed by "\r\n", as appended to the page list.
std::string batchListText(const std::string& pattern, const std::string& fromText,
                          const std::string& toText);

}  // namespace pictorva::singlepage
