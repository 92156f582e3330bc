// Finding addresses in page text, and the text operations that resolve,
// test and name addresses. Everything works on UTF-8 byte text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pictorva::links {

enum class LinkKind { Anchor = 1, Image = 2 };

// Link extraction.
std::vector<std::string> extractLinks(std::string_view page, LinkKind kind);

// Address operations: they take views and return values.
std::string ensureHttpPrefix(std::string_view address);
std::string textBefore(std::string_view text, std::string_view separator);
std::string textAfter(std::string_view text, std::string_view separator);
std::string siteRootOf(std::string_view address, bool withoutSlash);
// The site-name rule, for a site's picture folder and its queue file alike:
// the host part of the address (as typed), schemes and "/" removed (ASCII
// case-insensitive), an international host in Unicode, "." turned into "_".
std::string siteFolderNameOf(std::string_view address);
std::string folderOf(std::string_view address);  // of ensureHttpPrefix of the address
// resolveUrl with "http://" put before a page address that has no scheme.
std::string resolveLink(std::string_view pageAddress, std::string_view link);
std::string pictureNameOf(std::string_view address);  // of ensureHttpPrefix of the address
std::string extensionOf(std::string_view name);
std::string fileSegmentOf(std::string_view address);
std::string localFileNameOf(std::string_view pictureAddress);
std::string lastSegmentOf(std::string_view address);
std::string fileNameOfPath(std::string_view path);  // after the last "/"

// The recently seen picture addresses (whole lines, at most 99 kept).
struct SeenList {
    std::string seenAddresses;  // each address followed by "\r\n", oldest first
    // The same lines as a set, so a test does not scan the whole text.
    std::unordered_set<std::string> index;
};
bool seenBefore(SeenList& list, std::string_view pictureAddress);

}  // namespace pictorva::links
