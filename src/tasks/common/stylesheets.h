// The linked style sheets of a run's pages: each fetched once per run, read
// for its pictures and followed through its @import, what it names resolved
// against the sheet's own address. Sheets are no pages: never queued, and
// an error or an answer that is no CSS gives nothing.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/http.h"
#include "net/pool.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/taskrun.h"

namespace pictorva::tasks {

// Reads one sheet: its address and the Referer it goes with.
using SheetFetch =
    std::function<net::FetchResult(const std::string& address, const std::string& referer)>;
// Whether a sheet may be fetched at all (robots.txt); every one when empty.
using SheetAllowed = std::function<bool(const std::string& address)>;

// Sheets through the run's transfers, with its request options.
SheetFetch sheetFetchOf(const TaskRun& run, net::TransferPool& transfers);

class SheetReader {
  public:
    explicit SheetReader(SheetFetch fetch, SheetAllowed allowed = {});

    // The pictures of the page's sheets that no earlier page of the run
    // linked, in sheet order, none already among the page's own pictures.
    // sendReferer: the page goes with each sheet, the sheet with each of
    // its pictures (as the answer's Referrer-Policy allows).
    std::vector<PictureCandidate> picturesOf(const PageLinks& page, const std::string& pageAddress,
                                             bool sendReferer);

  private:
    SheetFetch fetch_;
    SheetAllowed allowed_;
    std::unordered_set<std::string> fetched_;
};

}  // namespace pictorva::tasks
