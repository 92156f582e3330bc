// What an engine tells about its run. Engines choose no texts, columns or
// icons: the window's results model and the command line turn these events
// into what they show.
#pragma once

#include <cstdint>
#include <string>

#include "app/kinds.h"
#include "app/picture.h"
#include "tasks/common/taskrun.h"

namespace pictorva::tasks {

using pictorva::FailReason;
using pictorva::PictureId;
using pictorva::PictureState;
using pictorva::SkipReason;

// The reason of a skip for a file already on disk, as data.
inline constexpr const char* kOnDiskReason = "on disk";

struct PictureFound {
    PictureId id = 0;     // the engine's own, unique in the run
    std::string address;  // what is fetched
    std::string name;     // the picture's name in the address (for status texts)
    std::string localPath;
    const KindInfo* kind = nullptr;  // from the address, or from the bytes
    std::string page;                // the page it was found on, "" for none
    std::string referer;             // sent with its request, "" for none
};

struct PictureEnded {
    PictureId id = 0;
    PictureState state = PictureState::Saved;
    SkipReason skip = SkipReason::None;
    FailReason failure = FailReason::None;
    std::string reason;  // a short text for the failure, "" otherwise
    long long size = 0;  // bytes received, or the announced size for a size-window skip
    std::string path;    // where it was saved, "" unless saved
};

// The record a found picture starts, and what its end changes in it: the
// one way records are written, by the run and by the front ends alike.
PictureRecord recordOf(const PictureFound& found);
void applyEnd(PictureRecord& record, const PictureEnded& end);

class TaskEvents {
  public:
    virtual ~TaskEvents() = default;

    virtual void taskStarted() {}
    // Whole-site walk: the pages still waiting, at every cycle.
    virtual void pendingPages(int count) = 0;
    // Single-page task: the pages of its list, told once before the first.
    virtual void pagesListed(int /*count*/) {}
    // A page is taken up (its pictures follow), then its links.
    virtual void pageStarted(const std::string& page, int pagesAnalysed) = 0;
    virtual void linksStarted(const std::string& page) = 0;
    virtual void pictureFound(const PictureFound& picture) = 0;
    // The first transfer of a found picture has started.
    virtual void pictureStarted(PictureId) {}
    virtual void pictureProgress(PictureId, long long /*received*/, long long /*total*/) {}
    virtual void pictureEnded(const PictureEnded& end, int picturesSaved) = 0;
    // A picture passed over without a row: its file is on disk already.
    virtual void pictureSkipped(const std::string& /*address*/, const std::string& /*localPath*/,
                                SkipReason /*reason*/) {}
    // A page or picture the site's robots.txt keeps out: neither read nor
    // fetched, no row.
    virtual void leftOutByRobots(const std::string& /*address*/) {}
    // The whole-site walk no longer follows the family of pages of this one
    // (pages that only grow, bringing nothing new); told once per family.
    virtual void endlessPagesLeft(const std::string& /*page*/) {}
    // A dry walk names a picture it would fetch, once per walk, and fetches nothing.
    virtual void pictureListed(const std::string& /*page*/, const std::string& /*address*/) {}
    // A pause has let every transfer under way end; nothing starts until it
    // is lifted. Told once per pause, on any thread.
    virtual void transfersPaused() {}
    virtual void taskEnded(const TaskEnd& end) = 0;
};

}  // namespace pictorva::tasks
