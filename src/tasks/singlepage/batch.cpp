#include "tasks/singlepage/batch.h"

#include "text/text.h"

namespace pictorva::singlepage {

std::vector<std::string> batchAddresses(const std::string& pattern, const std::string& fromText,
                                        const std::string& toText) {
    const double first = text::leadingNumber(fromText);
    const double last = text::leadingNumber(toText);
    const int step = first - last <= 0.0000001 ? 1 : -1;
    // 64 bits, so that a range ending at the 32-bit limit still ends.
    const long long from = text::truncateToInt(first);
    const long long to = text::truncateToInt(last);
    const bool hasGroup = text::contains(pattern, "(*)");

    std::vector<std::string> out;
    for (long long n = from; step > 0 ? n <= to : n >= to; n += step) {
        const std::string number = text::intText(n);
        out.push_back(hasGroup ? text::replaceAll(pattern, "(*)", number)
                               : text::replaceAll(pattern, "*", number));
    }
    return out;
}

std::string batchListText(const std::string& pattern, const std::string& fromText,
                          const std::string& toText) {
    std::string out;
    for (const std::string& a : batchAddresses(pattern, fromText, toText)) out += a + "\r\n";
    return out;
}

}  // namespace pictorva::singlepage
