// The picture step the three engines share: from a picture address to its
// saved file, with the kind, seen, file and size tests and the events of its
// row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http.h"
#include "net/pool.h"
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

// What queuePicture did with a candidate: nothing to fetch (Skipped, or
// OnDisk when its file is there already), the run is to stop, or its
// transfers were handed to the pool, where its row ends.
enum class PictureOutcome { Skipped, OnDisk, Stopped, Queued };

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

// The longest file name the file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// fileName with a short tag of the address before its extension
// ("name~3f9a1c.jpg"), the name cut so the whole fits kMaxFileNameBytes:
// the same address always gets the same name.
std::string taggedFileName(std::string_view fileName, std::string_view address);

// The name inside folder that address gets in this run: fileName while it
// fits and no other address of the run holds it, else the tagged name.
// claim false only looks; newName, when given, tells whether the claim
// gave the name for the first time in the run.
std::string fileNameFor(TaskRun& run, const std::string& folder, const std::string& fileName,
                        const std::string& address, bool claim = true, bool* newName = nullptr);

// Held by a picture's transfers while any of them may still run; the last
// to end lets it go. A walk hands one ticket to each picture of a page and
// so learns when the page's pictures have all ended.
using PictureTicket = std::shared_ptr<const void>;

// The transfers of a picture whose tests have passed (its row, when it has
// one, is found already): started on the pool from the engine's thread,
// ended on the pool's.
using PictureJob = std::function<void(net::TransferPool&, const PictureTicket&)>;

// Everything before the transfer, on the engine's thread (pause point, the
// kind, seen, file and failed tests, the row in discovery order). An empty
// job means nothing is to be fetched; now tells why.
PictureJob beginPicture(PictureContext& ctx, const PictureCandidate& candidate,
                        PictureOutcome& now);

// Waits for room in the pool, then beginPicture and its transfers: Queued,
// or why nothing was handed in. With one job the picture has ended when
// this returns.
PictureOutcome queuePicture(PictureContext& ctx, const PictureCandidate& candidate,
                            PicturePool& pool, const PictureTicket& ticket = {});

}  // namespace pictorva::tasks
