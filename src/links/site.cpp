#include "links/site.h"

#include <libpsl.h>

#include <algorithm>
#include <memory>

#include "links/url.h"

namespace pictorva::links {
namespace {

// The newest list the system has: the publicsuffix package's file when it
// is newer than the copy built into libpsl.
const psl_ctx_t* suffixList() {
    static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> latest(psl_latest(nullptr),
                                                                         psl_free);
    return latest ? latest.get() : psl_builtin();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A canonical IPv4 host is four dotted numbers; the parser turns any host
// that ends in a number into one or refuses it.
bool isIpv4(std::string_view host) {
    const std::size_t dot = host.rfind('.');
    const std::string_view last = host.substr(dot == std::string_view::npos ? 0 : dot + 1);
    return !last.empty() && std::all_of(last.begin(), last.end(), isDigit);
}

// The last two labels.
std::string lastTwoLabels(const std::string& host) {
    const std::size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    const std::size_t before = host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

// Canonical hosts are ASCII: the parser maps international names to punycode.
std::string lowered(std::string host) {
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

// The port as written after the host; "" for the scheme's default, which
// the canonical form leaves out.
std::string_view portOf(std::string_view canonical) {
    const std::size_t scheme = canonical.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = canonical.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::size_t colon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close != std::string_view::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = authority.find(':');
    }
    return colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
}

}  // namespace

std::string registrableDomainOf(std::string_view canonicalAddress) {
    std::string host(hostOf(canonicalAddress));
    if (host.empty() || host.front() == '[') return host;  // IPv6 stays whole
    if (host.back() == '.') host.pop_back();
    host = lowered(std::move(host));
    if (host.empty() || isIpv4(host) || host.find('.') == std::string::npos) return host;
    constexpr std::string_view kLocal = ".localhost";
    if (host.size() > kLocal.size() &&
        std::string_view(host).substr(host.size() - kLocal.size()) == kLocal)
        return lastTwoLabels(host);
    const psl_ctx_t* list = suffixList();
    if (list == nullptr) return lastTwoLabels(host);
    const char* domain = psl_registrable_domain(list, host.c_str());
    // A host that is a public suffix itself (github.io) is its own site.
    return domain != nullptr ? std::string(domain) : host;
}

bool sameSiteByDomain(std::string_view a, std::string_view b) {
    if (portOf(a) != portOf(b)) return false;
    const std::string domain = registrableDomainOf(a);
    return !domain.empty() && domain == registrableDomainOf(b);
}

}  // namespace pictorva::links
