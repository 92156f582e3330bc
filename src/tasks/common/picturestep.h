// The picture step the three engines share: from a picture address to its
// saved file, with the kind, seen, file and size tests and the events of its
// row.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "tasks/common/events.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/picturepool.h"
#include "tasks/common/savefile.h"

namespace pictorva::tasks {

// Where the bytes come from and how the file is named: the image search
// takes every address as it comes (no kind, seen or size tests, named by the
// address's last segment); the other tasks filter and name by the address.
enum class Fetcher { ReadUrl, FetchPicture };
enum class Naming { FromAddress, LastSegment };

struct PicturePolicy {
    Fetcher fetcher = Fetcher::ReadUrl;
    Naming naming = Naming::FromAddress;
    bool filters = true;  // kinds, seen list, files on disk, size window
};

// Queued: the transfer was handed to the picture pool and ends there.
enum class PictureOutcome {
    Skipped,
    Saved,
    OutsideWindow,
    FetchFailed,
    WriteFailed,
    Stopped,
    Queued
};

struct PictureContext {
    TaskRun& run;
    TaskEvents& events;
    PicturePolicy policy{};
};

// The file name of a picture inside the save folder. An address whose path
// ends in the kind's extension and has no query keeps the name of
// localFileNameOf; otherwise the query joins the name and the kind's
// extension ends it, so the file opens as what it is.
std::string pictureFileName(std::string_view address, const KindInfo& kind);

// The transfer of a picture whose row is already found: run on the engine's
// thread or on a worker of the picture pool.
using PictureJob = std::function<PictureOutcome()>;

// Everything before the transfer, on the engine's thread (pause point, the
// kind, seen, file and failed tests, the row in discovery order). An empty
// job means nothing is to be fetched; now tells why.
PictureJob beginPicture(PictureContext& ctx, const PictureCandidate& candidate,
                        PictureOutcome& now);

// beginPicture, then its transfer on the pool (at once with one job):
// Queued, or why nothing was handed in.
PictureOutcome queuePicture(PictureContext& ctx, const PictureCandidate& candidate,
                            PicturePool& pool);

// One picture, from its pause point to its finished row. A candidate from a
// picture source without a known extension is fetched first and gets a row
// only when its bytes are a picture of a wanted kind.
PictureOutcome pictureStep(PictureContext& ctx, const PictureCandidate& candidate);

}  // namespace pictorva::tasks
