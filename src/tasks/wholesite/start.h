// Starting a whole-site task once its inputs are checked: the task records,
// the site's queue (resumed or new), the main window's running state. Shared
// by the task window and the command-line front end.
#pragma once

#include <functional>
#include <string>

#include "app/reporter.h"
#include "tasks/common/taskstart.h"

namespace pictorva::wholesite {

// The task window's inputs, as text and ticks.
struct WholeSiteRequest : tasks::PictureChoice {
    std::string typedUrl;  // as typed; the site's queue file is named after it
};

// The checks shared by the task windows and the command line.
using tasks::checkMessage;
using tasks::RequestCheck;

// The task window's checks (address, its scheme, kinds, folder; the first
// that fails is the answer), as a plain function for the window and the
// command line alike. Fills the settings field by field as far as the checks
// get (the window's records show what was taken).
RequestCheck fillWholeSiteSettings(const WholeSiteRequest& request, TaskSettings& settings);

struct PreparedCrawl {
    bool resumed = false;
    std::string taskDatabasePath;
};

// Fills TaskSettings and RunState, remembers the start address, prepares and
// seeds the site's queue (askResume is asked only when the file exists; true
// keeps it), sets the title, menu, toolbar and an empty list, and creates the
// save folder. The caller then starts the engine with startWorker.
PreparedCrawl prepareCrawl(const WholeSiteRequest& request, Reporter& mainWindow,
                           const std::function<bool()>& askResume);

}  // namespace pictorva::wholesite
