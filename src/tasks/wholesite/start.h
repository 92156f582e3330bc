// Starting a whole-site task: the request checked on the run's own values,
// the site's queue (resumed or new) on the run's own connection, the save
// folder. Shared by the task window and the command-line front end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tasks/common/taskrun.h"
#include "tasks/common/taskstart.h"

namespace pictorva::wholesite {

// The task window's inputs, as text and ticks.
struct WholeSiteRequest : tasks::PictureChoice {
    std::string typedUrl;  // as typed; the site's queue file is named after it
    // Further start addresses of the same site (its queue), as typed.
    std::vector<std::string> moreUrls;
    tasks::WalkScope scope;
};

// The checks shared by the task windows and the command line.
using tasks::checkMessage;
using tasks::RequestCheck;

// The task window's checks (address, its scheme, kinds, folder; the first
// that fails is the answer), filling settings as far as they get.
RequestCheck fillWholeSiteSettings(const WholeSiteRequest& request, TaskSettings& settings);

// The site's queue file for an address as typed.
std::string queueFileOf(const std::string& typedUrl);

// Checks the request and the network choice (a refusal changes nothing),
// remembers the start address, locks, prepares and seeds the site's queue
// on the run's own connection (askResume is asked only when the file exists;
// true keeps it) and creates the save folder. A queue that cannot be used is
// no refusal: the run's engine ends at once with the reason. A dry walk
// touches no file: its queue is in memory, its folder is not made, nothing
// is resumed or remembered.
tasks::StartResult startCrawl(const WholeSiteRequest& request, const tasks::NetworkChoice& network,
                              const std::function<bool()>& askResume);

// The main window's caption for a started walk: the program and the site.
std::string crawlCaption(const tasks::StartResult& started);

}  // namespace pictorva::wholesite
