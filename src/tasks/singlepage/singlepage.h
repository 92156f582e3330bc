// The single-page engine: the pictures of the img tags of a fixed list of
// pages, each page read once; and the start shared by the task window and
// the command line.
#pragma once

#include <string>
#include <vector>

#include "app/run.h"
#include "tasks/common/events.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/taskstart.h"

namespace pictorva::singlepage {

// The page list: lines separated by "\r\n", a trailing one giving no line.
std::vector<std::string> pageListOf(const std::string& listText);

// The pages of run.settings.startUrl, each read once, and their pictures;
// or, for a retry, the pictures of run.retry as they are.
tasks::TaskEnd runSinglePage(tasks::TaskRun& run, tasks::TaskEvents& events);

// The default save folder under the picture root, in Chinese in every
// language: the folders people already have and the command line's --help
// name it so.
inline constexpr const char* kPagesFolder = "单页图片/";

// What the task window (or the command line) collected, as texts and flags.
struct SinglePageRequest : tasks::PictureChoice {
    std::string listText;  // lines separated by "\r\n"
};

// The checks shared by the task windows and the command line.
using tasks::checkMessage;
using tasks::RequestCheck;

// Fills the settings field by field in the order of the checks and stops at
// the first failure, so a failed check leaves the fields before it written.
// The save folder gets a final "/".
RequestCheck fillSinglePageSettings(const SinglePageRequest& request, TaskSettings& settings);

// Checks the request and the network choice on a run of its own (a refusal
// changes nothing) and creates the save folder; a failure to create it shows
// later, as the rows' "保存失败".
tasks::StartResult startSinglePage(const SinglePageRequest& request,
                                   const tasks::NetworkChoice& network);

// A run that fetches failed pictures again, each with its referer and page,
// into the folder the first was to be saved in (the default pages folder
// when none is known). Each was a wanted picture when it was tried: no kind
// or size test keeps it out.
tasks::StartResult startRetry(const std::vector<PictureRecord>& failed,
                              const tasks::NetworkChoice& network);

}  // namespace pictorva::singlepage
