/*
 * Splits the credentials off an address and returns the rest. withoutUserInfo finds where the
 * authority starts and ends, then takes the last "@" inside it as the border between user-info and
 * host. User and password are percent-decoded for the caller, while the returned address keeps its
 * other bytes.
 */
#include "links/userinfo.h"

#include "links/url.h"
#include "text/text.h"

namespace pictorva::links {
namespace {

// A "%" without two hex digits after it stays: "50%" comes out unchanged, "%40" gives "@".
std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = text::hexDigitValue(s[i + 1]), lo = text::hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::string withoutUserInfo(std::string_view address, UserInfo* taken) {
    const std::size_t scheme = address.find("://");
    // "host/x" and "user:pw@host/x" as typed: the authority starts at once,
    // unless a "/" comes before the "://".
    const bool hasScheme = scheme != std::string_view::npos &&
                           address.substr(0, scheme).find('/') == std::string_view::npos;
    // "mailto:me@host" names no host of ours: its "@" is no user-info.
    if (!hasScheme && hasOtherScheme(address)) return std::string(address);
    const std::size_t from = hasScheme ? scheme + 3 : 0;
    // An "@" past this end, as in "host/a@b", belongs to the path.
    std::size_t end = address.find_first_of("/?#\\", from);
    if (end == std::string_view::npos) end = address.size();
    // Counted from `from`, not from the start of the address.
    const std::size_t at = address.substr(from, end - from).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    if (taken != nullptr) {
        const std::string_view info = address.substr(from, at);
        // The first colon splits, before decoding: "u:p%3Aq:r" gives user "u" and password
        // "p:q:r".
        const std::size_t colon = info.find(':');
        taken->present = true;
        taken->user = percentDecoded(info.substr(0, colon));
        taken->password = colon == std::string_view::npos ? std::string()
                                                          : percentDecoded(info.substr(colon + 1));
    }
    return std::string(address.substr(0, from)) + std::string(address.substr(from + at + 1));
}

}  // namespace pictorva::links
