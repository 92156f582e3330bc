// The whole-site walk: takes pending pages from the site's queue, saves the
// pictures they show and link, queues the same-site links, marks pages.
#pragma once

#include <string>

#include "tasks/common/events.h"
#include "tasks/common/taskrun.h"

namespace pictorva::wholesite {

// A link whose extension is one of these is never queued as a page.
inline constexpr const char* kExcludedLinkExtensions =
    "/rar/zip/jar/exe/rm/mp3/mp4/avi/iso/aiff/mov/mpeg/mpg/swf/pdf/ram/ttf/";

// True when the lower-cased extension is one of the excluded ones (whole word).
bool isExcludedExtension(const std::string& lowerExtension);

// The walk over run.queue, which the start has opened and seeded.
tasks::TaskEnd runCrawl(tasks::TaskRun& run, tasks::TaskEvents& events);

}  // namespace pictorva::wholesite
