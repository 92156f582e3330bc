// One picture of a run as a record: what it is, where it goes and how it
// ended. The picture step writes it, the run holds it, the front ends show
// it (the window's rows, the command line's lines) and act on it (the
// viewer, open, the retry), never on the texts made from it.
#pragma once

#include <cstdint>
#include <string>

namespace pictorva {

struct KindInfo;  // app/kinds.h

using PictureId = std::uint64_t;

enum class PictureState { Saved, Skipped, Failed, SaveFailed };
enum class SkipReason { None, SizeWindow, FileExists };
enum class FailReason {
    None,
    HttpStatus,
    NotPicture,
    Timeout,
    SlowTransfer,
    TooLarge,
    Connection,
    Stopped,
    Write
};

struct PictureRecord {
    PictureId id = 0;     // unique in the run
    std::string address;  // what is fetched
    std::string page;     // the page it was found on, "" for an address given as is
    std::string referer;  // sent with its request, "" for none
    std::string localPath;
    const KindInfo* kind = nullptr;  // from the address, or from the bytes
    bool ended = false;
    PictureState state = PictureState::Saved;  // once ended
    SkipReason skip = SkipReason::None;
    FailReason failure = FailReason::None;
    std::string reason;   // a short text for the failure, "" otherwise
    long long bytes = 0;  // received, or the announced size for a size-window skip
};

// A state as data: the command line's JSON and the walk's queue file.
inline const char* stateKey(PictureState state) {
    switch (state) {
        case PictureState::Saved:
            return "saved";
        case PictureState::Skipped:
            return "skipped";
        case PictureState::Failed:
            return "failed";
        case PictureState::SaveFailed:
            return "save-failed";
    }
    return "";
}

// A picture a stop cut off: never fetched, no fault of its own.
inline bool stoppedRecord(const PictureRecord& r) {
    return r.ended && r.state == PictureState::Failed && r.failure == FailReason::Stopped;
}

// A picture that ended failed (fetch or write), or that a stop cut off:
// the retry's to fetch again.
inline bool failedRecord(const PictureRecord& r) {
    return r.ended && (r.state == PictureState::Failed || r.state == PictureState::SaveFailed);
}

}  // namespace pictorva
