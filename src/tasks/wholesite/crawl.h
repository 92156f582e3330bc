// The whole-site walk: takes pending pages from the site's queue, saves the
// pictures they show and link, queues the same-site links, marks pages.
#pragma once

#include <string>

#include "tasks/common/events.h"
#include "tasks/common/taskrun.h"

namespace pictorva::wholesite {

// The walk over run.queue, which the start has opened and seeded.
tasks::TaskEnd runCrawl(tasks::TaskRun& run, tasks::TaskEvents& events);

}  // namespace pictorva::wholesite
