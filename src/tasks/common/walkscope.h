// What a whole-site walk takes: how deep it goes, how many pages it reads,
// the folders and addresses it keeps to, whether it saves at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QRegularExpression;

namespace pictorva::tasks {

struct WalkScope {
    int maxDepth = -1;        // links from a start page count 1; -1: no limit
    int maxPages = 0;         // pages analysed in the walk, earlier runs included; 0: no limit
    bool noParent = false;    // pages only under the folder of a start address
    std::string acceptRegex;  // when given, pages and pictures whose address matches it only
    std::string rejectRegex;  // pages and pictures whose address matches it are left out
    // Folders ("/private", "/*/tmp") whose pages and pictures are left out.
    std::vector<std::string> excludeDirectories;
    bool dryRun = false;  // lists the pictures, saves nothing, leaves the queue file alone
};

// Why a pattern is no regular expression, "" when it is one.
std::string patternProblem(const std::string& pattern);

// A comma-separated folder list as --exclude-directories takes it: each
// folder with one leading "/" and no trailing one, empty pieces left out.
std::vector<std::string> folderList(const std::string& list);

// The scope's checks on addresses, made once for a walk.
class WalkFilter {
  public:
    // False, with the pattern's problem, when a pattern is no regular
    // expression. starts are the walk's start addresses (canonical).
    bool set(const WalkScope& scope, const std::vector<std::string>& starts, std::string& error);

    // The accept and reject patterns and the excluded folders, for pages
    // and pictures alike.
    bool allows(const std::string& address) const;
    // allows, and under a start folder when the walk keeps to it.
    bool allowsPage(const std::string& address) const;

  private:
    bool excluded(const std::string& address) const;
    bool underStartFolder(const std::string& address) const;

    bool noParent_ = false;
    std::shared_ptr<const QRegularExpression> accept_, reject_;
    std::vector<std::string> excludedFolders_;
    std::vector<std::string> startFolders_;  // scheme://host[:port]/folder/
};

}  // namespace pictorva::tasks
