// Addresses generated from a numbered pattern: "(*)" (or, without it, "*")
// stands for the number.
#pragma once

#include <string>
#include <vector>

namespace pictorva::singlepage {

// A batch known by its pattern and range, so that it can be counted before
// any address is made and then made piece by piece, each piece in time
// linear in its length.
class BatchRange {
  public:
    // From the leading number of fromText to that of toText, both truncated
    // toward zero and both included; counts down when the first is above
    // the last.
    BatchRange(const std::string& pattern, const std::string& fromText, const std::string& toText);

    long long count() const { return count_; }
    // The addresses first .. first + n - 1 (counted from 0, cut at the
    // end), each followed by "\r\n".
    std::string listText(long long first, long long n) const;
    // Address i (from 0) appended to out.
    void appendAddress(std::string& out, long long i) const;

  private:
    std::vector<std::string> pieces_;  // the pattern around its placeholders
    long long from_ = 0;
    int step_ = 1;
    long long count_ = 0;
};

// The addresses of the pattern from fromText to toText, each followed by
// "\r\n", as appended to the page list.
std::string batchListText(const std::string& pattern, const std::string& fromText,
                          const std::string& toText);

}  // namespace pictorva::singlepage
