// The whole-site walk: takes pending pages from the site's queue, saves the
// pictures of their img and a tags, queues the same-site links, marks pages.
#pragma once

#include "app/reporter.h"
#include "app/state.h"
#include "net/http.h"
#include "store/store.h"

namespace pictorva::wholesite {

// A link whose extension is one of these is never queued as a page.
inline constexpr const char* kExcludedLinkExtensions =
    "/rar/zip/jar/exe/rm/mp3/mp4/avi/iso/aiff/mov/mpeg/mpg/swf/pdf/ram/ttf/";

// True when the lower-cased extension is one of the excluded ones (whole word).
bool isExcludedExtension(const std::string& lowerExtension);

enum class CrawlEnd { Completed, QueueUnwritable, Stopped };

struct CrawlContext {
    const TaskSettings& settings;
    RunState& state;
    Reporter& reporter;
    store::Connection& queue;
    net::FetchOptions netOptions{};
};

CrawlEnd runCrawlTask(CrawlContext& ctx);

// The worker entry on the program-wide records and the task connection.
void runCrawlTask(Reporter& reporter);

}  // namespace pictorva::wholesite
