// What the whole-site and single-page engines share: the picture step (kind,
// file and seen tests, the row, the size window, fetch, check and write) and
// the file and kind rules behind it.
#pragma once

#include <string>
#include <string_view>

#include "app/reporter.h"
#include "app/state.h"
#include "net/http.h"

namespace pictorva::tasks {

// The column 4 texts.
inline constexpr const char* kStateDownloading = "下载中..";
inline constexpr const char* kStateDownloaded = "已下载";
inline constexpr const char* kStateSkipped = "跳过";
inline constexpr const char* kStateFetchFailed = "下载失败";
inline constexpr const char* kStateWriteFailed = "保存失败";

enum class PictureKind { None, Jpg, Gif, Png, Ico };

// The kind of a lower-cased extension, matched as a whole word ("jpeg" is JPG).
PictureKind pictureKindOf(std::string_view lowerExtension);
bool kindWanted(const TaskSettings& settings, PictureKind kind);

// True when the bytes begin like a JPEG, GIF, PNG, ICO/CUR, BMP or WebP file.
bool looksLikePicture(std::string_view bytes);

// Writes into a temporary file of the same folder and renames it into place,
// so the final name never holds half a picture.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// A save folder always ends with "/" (empty stays empty).
std::string withFinalSlash(std::string folder);

// True when a file or folder exists at the path.
bool pathExists(const std::string& path);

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

// One picture address, from its pause point to its finished row.
PictureOutcome pictureStep(PictureContext& ctx, std::string address);

}  // namespace pictorva::tasks
