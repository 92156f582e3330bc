/*
 * Decides which addresses a walk may follow, by patterns, excluded folders and the folders of its
 * start addresses. WalkFilter::set checks and compiles the scope once, and must run before the
 * filter has any effect; the const checks then work from what it stored. allowsPage adds the
 * start-folder rule to allows, which knows nothing of it.
 */
#include "tasks/common/walkscope.h"

#include <fnmatch.h>

#include <QRegularExpression>

#include "links/url.h"
#include "text/text.h"

namespace pictorva::tasks {

namespace {

std::shared_ptr<const QRegularExpression> compiled(const std::string& pattern) {
    // A null pointer stands for no pattern, and allows tests for it before matching.
    if (pattern.empty()) return nullptr;
    auto re = std::make_shared<QRegularExpression>(QString::fromStdString(pattern));
    // Compiles the pattern now instead of during the first matches.
    re->optimize();
    return re;
}

bool matches(const QRegularExpression& re, const std::string& address) {
    // A match anywhere in the address is enough; a pattern that means the whole address needs its
    // own ^ and $.
    return re.match(QString::fromStdString(address)).hasMatch();
}

// The address up to and including the last "/" of its path.
std::string folderPrefixOf(const std::string& address) {
    const std::string_view path = links::pathOf(address);
    // The path is a view into the address, so the distance between the two pointers is where it
    // begins.
    const std::size_t start = static_cast<std::size_t>(path.data() - address.data());
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return address.substr(0, start) + "/";
    return address.substr(0, start + slash + 1);
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n";
    const std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

// An empty result means the pattern is valid, which set relies on.
std::string patternProblem(const std::string& pattern) {
    const QRegularExpression re(QString::fromStdString(pattern));
    if (re.isValid()) return {};
    return re.errorString().toStdString() + " (offset " + std::to_string(re.patternErrorOffset()) +
           ")";
}

std::vector<std::string> folderList(const std::string& list) {
    std::vector<std::string> folders;
    // "a/b/, ,/c" gives "/a/b" and "/c": blank pieces vanish, and each entry gets the one leading
    // "/" that excluded compares with.
    for (std::string piece : text::split(list, ",")) {
        piece = trimmed(piece);
        while (!piece.empty() && piece.front() == '/') piece.erase(0, 1);
        while (!piece.empty() && piece.back() == '/') piece.pop_back();
        if (!piece.empty()) folders.push_back("/" + piece);
    }
    return folders;
}

bool WalkFilter::set(const WalkScope& scope, const std::vector<std::string>& starts,
                     std::string& error) {
    // Both patterns are checked before any member changes, so a bad one leaves the former filter
    // in force.
    for (const std::string* p : {&scope.acceptRegex, &scope.rejectRegex}) {
        if (p->empty()) continue;
        error = patternProblem(*p);
        if (!error.empty()) {
            error = *p + ": " + error;
            return false;
        }
    }
    accept_ = compiled(scope.acceptRegex);
    reject_ = compiled(scope.rejectRegex);
    excludedFolders_ = scope.excludeDirectories;
    noParent_ = scope.noParent;
    startFolders_.clear();
    for (const std::string& s : starts) startFolders_.push_back(folderPrefixOf(s));
    error.clear();
    return true;
}

bool WalkFilter::excluded(const std::string& address) const {
    if (excludedFolders_.empty()) return false;
    // Each folder of the path from the top ("/a", "/a/b") against each
    // entry, wildcards within one segment; the whole path too, as "/a" may
    // name the folder itself.
    const std::string_view path = links::pathOf(address);
    auto matchesEntry = [&](std::string_view folder) {
        // fnmatch needs a terminated string, which a view into the path is not.
        const std::string f(folder);
        for (const std::string& entry : excludedFolders_)
            if (::fnmatch(entry.c_str(), f.c_str(), FNM_PATHNAME) == 0) return true;
        return false;
    };
    // The search starts at 1 to skip the leading "/": "/a/b/c.html" tries "/a", then "/a/b".
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        if (matchesEntry(path.substr(0, slash))) return true;
    // A path ending in "/" was already tried without it by the loop, and "/" alone names no
    // folder.
    return path.size() > 1 && path.back() != '/' && matchesEntry(path);
}

bool WalkFilter::underStartFolder(const std::string& address) const {
    // Each prefix carries the host and ends with "/", so "/a/" does not cover "/ab/"; with no
    // start folders nothing is under one.
    for (const std::string& folder : startFolders_)
        if (address.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

bool WalkFilter::allows(const std::string& address) const {
    // An address must pass all three tests, so a reject match wins over an accept match.
    if (accept_ && !matches(*accept_, address)) return false;
    if (reject_ && matches(*reject_, address)) return false;
    return !excluded(address);
}

bool WalkFilter::allowsPage(const std::string& address) const {
    return allows(address) && (!noParent_ || underStartFolder(address));
}

}  // namespace pictorva::tasks
