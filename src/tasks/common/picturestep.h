// What the whole-site and single-page engines share: the picture step (kind,
// file and seen tests, the row, the size window, fetch, check and write) and
// the file and kind rules behind it.
#pragma once

#include <string>
#include <string_view>

#include "app/reporter.h"
#include "app/state.h"
#include "net/http.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/savefile.h"

namespace pictorva::tasks {

// The column 4 texts.
inline constexpr const char* kStateDownloading = "下载中..";
inline constexpr const char* kStateDownloaded = "已下载";
inline constexpr const char* kStateSkipped = "跳过";
inline constexpr const char* kStateFetchFailed = "下载失败";
inline constexpr const char* kStateWriteFailed = "保存失败";

enum class Fetcher { ReadUrl, FetchPicture };

enum class PictureOutcome { Skipped, Saved, OutsideWindow, FetchFailed, WriteFailed, Stopped };

struct PictureContext {
    const TaskSettings& settings;
    RunState& state;
    Reporter& reporter;
    Fetcher fetcher = Fetcher::ReadUrl;
    net::FetchOptions netOptions{};
    // When set, rows are numbered by this counter (the single-page engine);
    // otherwise by the list's row count.
    int* rowCounter = nullptr;
};

// The file name of a picture inside the save folder. An address whose path
// ends in the kind's extension and has no query keeps the name of
// localFileNameOf; otherwise the query joins the name and the kind's
// extension ends it, so the file opens as what it is.
std::string pictureFileName(std::string_view address, const KindInfo& kind);

// One picture, from its pause point to its finished row. A candidate from a
// picture source without a known extension is fetched first and gets a row
// only when its bytes are a picture of a wanted kind.
PictureOutcome pictureStep(PictureContext& ctx, const PictureCandidate& candidate);

}  // namespace pictorva::tasks
