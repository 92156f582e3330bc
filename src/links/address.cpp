// Address operations: plain text cutting at "/" and ".", no parsing, no
// escaping, no validation. Links are resolved by the URL parser in url.cpp.
// Names made from a host show an international host in Unicode, however it
// was written.
#include <algorithm>

#include "links/links.h"
#include "links/url.h"
#include "text/text.h"

namespace pictorva::links {
namespace {

// Scheme masking keeps the two slashes of "http://" and "https://" from
// splitting the host off. The markers are control bytes; a control byte that
// the address already holds is escaped first, so unmasking gives back
// exactly the address with its schemes in lower case.
constexpr char kHttpMark = '\x01';
constexpr char kHttpsMark = '\x02';
constexpr char kEscape = '\x03';

bool isMarkByte(char c) {
    return c == kHttpMark || c == kHttpsMark || c == kEscape;
}

std::string mask(std::string_view address) {
    std::string escaped;
    escaped.reserve(address.size());
    for (char c : address) {
        if (isMarkByte(c)) escaped.push_back(kEscape);
        escaped.push_back(c);
    }
    std::string masked = text::replaceAllNoCase(escaped, "http://", std::string(1, kHttpMark));
    return text::replaceAllNoCase(masked, "https://", std::string(1, kHttpsMark));
}

std::string unmask(std::string_view masked) {
    std::string out;
    out.reserve(masked.size() + 16);
    for (std::size_t i = 0; i < masked.size(); ++i) {
        char c = masked[i];
        if (c == kEscape && i + 1 < masked.size()) {
            out.push_back(masked[++i]);
        } else if (c == kHttpMark) {
            out.append("http://");
        } else if (c == kHttpsMark) {
            out.append("https://");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> maskedPieces(std::string_view address) {
    return text::split(mask(address), "/");
}

std::string lastAfter(std::string_view s, std::string_view sep) {
    int pos = text::findLastPos(s, sep);
    if (pos < 0) return std::string(s);
    return std::string(s.substr(static_cast<std::size_t>(pos - 1) + sep.size()));
}

}  // namespace

std::string ensureHttpPrefix(std::string_view address) {
    if (text::startsWithNoCase(address, "http://") || text::startsWithNoCase(address, "https://"))
        return std::string(address);
    return "http://" + std::string(address);
}

std::string textBefore(std::string_view s, std::string_view separator) {
    int pos = text::findPosNoCase(s, separator);
    if (pos < 0) return "";
    return std::string(s.substr(0, static_cast<std::size_t>(pos - 1)));
}

std::string textAfter(std::string_view s, std::string_view separator) {
    int pos = text::findPosNoCase(s, separator);
    if (pos < 0) {
        if (s.size() <= separator.size()) return "";
        return std::string(s.substr(separator.size()));
    }
    return std::string(s.substr(static_cast<std::size_t>(pos - 1) + separator.size()));
}

std::string siteRootOf(std::string_view address, bool withoutSlash) {
    bool hasScheme = text::contains(address, "://");
    std::string rest = hasScheme ? textAfter(address, "://") : std::string(address);
    std::vector<std::string> pieces = text::split(rest, "/");
    if (pieces.empty()) return std::string(address);
    std::string root =
        hasScheme ? textBefore(address, "://") + "://" + pieces.front() : pieces.front();
    return withoutSlash ? root : root + "/";
}

std::string siteFolderNameOf(std::string_view address) {
    std::string host = siteRootOf(address, true);
    host = text::replaceAllNoCase(host, "http://", "");
    host = text::replaceAllNoCase(host, "https://", "");
    host = text::replaceAll(host, "/", "");
    return text::replaceAll(withHostForName(host), ".", "_");
}

std::string folderOf(std::string_view rawAddress) {
    const std::string address = ensureHttpPrefix(rawAddress);
    std::vector<std::string> pieces = maskedPieces(address);
    std::string folder;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && text::contains(pieces[i], ".")) break;
        if (!pieces[i].empty()) folder += pieces[i] + "/";
    }
    return unmask(folder);
}

std::string resolveLink(std::string_view pageAddress, std::string_view link) {
    return resolveUrl(ensureHttpPrefix(pageAddress), link);
}

std::string pictureNameOf(std::string_view rawAddress) {
    const std::string address = ensureHttpPrefix(rawAddress);
    std::vector<std::string> pieces = maskedPieces(address);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (text::contains(pieces[i], ".")) return unmask(pieces.back());
    }
    return "";
}

std::string extensionOf(std::string_view name) {
    int pos = text::findLastPos(name, ".");
    if (pos < 0) return "";
    return std::string(name.substr(static_cast<std::size_t>(pos)));
}

std::string fileSegmentOf(std::string_view address) {
    std::vector<std::string> pieces;
    if (text::containsNoCase(address, "http://") || text::containsNoCase(address, "https://")) {
        std::string bare = text::replaceAllNoCase(address, "https://", "");
        bare = text::replaceAllNoCase(bare, "http://", "");
        pieces = text::split(bare, "/");
        if (!pieces.empty()) pieces.erase(pieces.begin());
    } else {
        pieces = text::split(address, "/");
    }
    if (pieces.empty()) return "";
    return text::contains(pieces.back(), ".") ? pieces.back() : "";
}

namespace {

// The name by cutting and replacing piece by piece: for the addresses the
// single pass leaves out (no scheme, an address within the address, "//").
std::string localFileNameByPieces(std::string_view pictureAddress) {
    std::string segment = fileSegmentOf(pictureAddress);
    if (segment.empty()) return "";
    std::string folder = folderOf(pictureAddress);
    for (std::string_view scheme : {"https://www.", "http://www.", "https://", "http://"})
        folder = text::replaceAllNoCase(folder, scheme, "");
    folder = withHostForName(folder);
    for (std::string_view c : {"/", ".", ":", "?"}) folder = text::replaceAll(folder, c, "_");
    return folder + "_" + segment;
}

void appendForName(std::string& out, std::string_view s) {
    for (char c : s) out.push_back(c == '/' || c == '.' || c == ':' || c == '?' ? '_' : c);
}

}  // namespace

// The name of a picture address on disk, in one pass for the usual form
// "scheme://host/folders/file": the host without "www." (in Unicode), the
// folders up to the first with a "." in it, and the last piece of the path.
std::string localFileNameOf(std::string_view address) {
    std::size_t schemeEnd = 0;
    if (text::startsWithNoCase(address, "http://"))
        schemeEnd = 7;
    else if (text::startsWithNoCase(address, "https://"))
        schemeEnd = 8;
    std::string_view rest = address.substr(schemeEnd);
    if (schemeEnd == 0 || rest.find("//") != std::string_view::npos)
        return localFileNameByPieces(address);
    // A trailing "/" ends no piece of its own.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t hostEnd = rest.find('/');
    const std::size_t lastSlash = rest.rfind('/');
    if (hostEnd == std::string_view::npos) return "";
    const std::string_view segment = rest.substr(lastSlash + 1);
    if (segment.find('.') == std::string_view::npos) return "";
    std::string_view host = rest.substr(0, hostEnd);
    if (text::startsWithNoCase(host, "www.")) host.remove_prefix(4);
    // The folders: the pieces before the first that holds a ".", each
    // with its "/".
    std::size_t foldersEnd = hostEnd + 1;
    while (foldersEnd <= lastSlash) {
        const std::size_t slash = rest.find('/', foldersEnd);
        if (rest.substr(foldersEnd, slash - foldersEnd).find('.') != std::string_view::npos) break;
        foldersEnd = slash + 1;
    }
    std::string out;
    out.reserve(rest.size() + 2);
    appendForName(out, withHostForName(host));
    out.push_back('_');
    appendForName(out, rest.substr(hostEnd + 1, foldersEnd - hostEnd - 1));
    out.push_back('_');
    out.append(segment);
    return out;
}

std::string lastSegmentOf(std::string_view address) {
    return lastAfter(address, "/");
}

std::string fileNameOfPath(std::string_view path) {
    return lastAfter(path, "/");
}

bool seenBefore(SeenList& list, std::string_view pictureAddress) {
    const std::string address(pictureAddress);
    if (list.index.count(address) != 0) return true;
    // A line break would split the address into two remembered lines.
    if (address.find_first_of("\r\n") != std::string::npos) return false;
    list.seenAddresses.append(address);
    list.seenAddresses.append("\r\n");
    list.index.insert(address);
    if (list.index.size() >= 100) {
        const std::size_t end = list.seenAddresses.find("\r\n");
        list.index.erase(list.seenAddresses.substr(0, end));
        list.seenAddresses.erase(0, end + 2);
    }
    return false;
}

}  // namespace pictorva::links
