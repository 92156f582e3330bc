// Which addresses belong to one site: the registrable domain of the host, by
// the Public Suffix List, and the port.
#pragma once

#include <string>
#include <string_view>

namespace pictorva::links {

// The registrable domain of a canonical address's host ("bbc.co.uk" for
// www.bbc.co.uk, "user.github.io" for a.user.github.io), lower-case ASCII
// (an international name in punycode) and without a final dot. IP addresses, hosts of one label and
// hosts that are themselves public suffixes stand for themselves; "localhost" counts as a public
// suffix, so www.x.localhost gives x.localhost. "" without a host.
std::string registrableDomainOf(std::string_view canonicalAddress);

// Two canonical addresses on the same registrable domain and the same port
// (as written: http and https on their default ports are one site).
bool sameSiteByDomain(std::string_view a, std::string_view b);

}  // namespace pictorva::links
