// Addresses resolved and written the way browsers do (the WHATWG URL parser),
// for http and https only. Texts are UTF-8 bytes; hosts come out in ASCII
// (UTS-46: an international name in punycode), so libcurl never converts one.
#pragma once

#include <string>
#include <string_view>

namespace pictorva::links {

// The absolute http/https address that `link` names on a page whose address
// is `base` (its final address after redirects, or its <base href> already
// resolved); "" when the link names no http/https address. The fragment is
// kept. The path is percent-encoded as UTF-8, the query in `encoding`, the
// page's (encoding.h names; "" is UTF-8), as browsers send it.
std::string resolveUrl(std::string_view base, std::string_view link,
                       std::string_view encoding = {});
// An absolute address in canonical form; "" when it is not http/https.
std::string canonicalUrl(std::string_view address);
std::string withoutFragment(std::string_view address);
// "#..." of an address, "" when it has none.
std::string_view fragmentOf(std::string_view address);
// The address with only its host made ASCII as the parser makes it, every
// other byte kept; unchanged when the host is ASCII already or no host.
std::string withAsciiHost(std::string_view address);
// A host as file and folder names show it: each international label
// (non-ASCII or punycode) in its Unicode form, so both spellings of a host
// give one name; other labels as given. A label that is no valid name stays.
std::string hostForName(std::string_view host);
// `rest`, an address without its scheme, with its host (after any user
// name, before port and path) as hostForName gives it.
std::string withHostForName(std::string_view rest);
// True when the address names a scheme other than http and https
// ("ftp://...", "javascript:...", "mailto:..."); an address without one
// ("host:8080/x" included) is taken as http.
bool hasOtherScheme(std::string_view address);

// The Referer a browser sends from the page to the target (both canonical)
// under the page's Referrer-Policy (the header's value or the <meta
// name=referrer> content; the last token it knows holds): the page without
// its fragment, its origin with "/", or "" for none. An unknown or empty
// policy is the browsers' default, strict-origin-when-cross-origin: the full
// address within the page's origin, the origin to other origins, nothing
// from https to http.
std::string refererFor(std::string_view page, std::string_view target, std::string_view policy);

// Parts of a canonical address.
std::string_view hostOf(std::string_view canonical);  // without port; IPv6 keeps its brackets
std::string_view pathOf(std::string_view canonical);  // from the "/" after the host to "?" or "#"
// Lower-cased extension of the last path segment, without the dot; "" when
// that segment has no dot.
std::string pathExtensionOf(std::string_view canonical);
// True for a path of more than 30 segments, or with one segment repeated
// more than 3 times in a row: the shapes that relative links feeding on
// themselves produce.
bool looksLikeTrap(std::string_view canonical);

}  // namespace pictorva::links
