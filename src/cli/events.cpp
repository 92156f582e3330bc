#include "cli/events.h"

#include "links/links.h"
#include "text/text.h"

namespace pictorva::cli {

std::string CliEvents::stateText(tasks::TaskKind kind, tasks::PictureState state) {
    using tasks::PictureState;
    if (kind == tasks::TaskKind::ImageSearch) return state == PictureState::Saved ? "OK" : "Failed";
    switch (state) {
        case PictureState::Saved:
            return tasks::kStateDownloaded;
        case PictureState::Skipped:
            return tasks::kStateSkipped;
        case PictureState::Failed:
            return tasks::kStateFetchFailed;
        case PictureState::SaveFailed:
            return tasks::kStateWriteFailed;
    }
    return "";
}

void CliEvents::pictureFound(const tasks::PictureFound& p) {
    texts_.pictureFound(p);
    std::lock_guard lock(m_);
    std::array<std::string, 6> cells;
    cells[0] = text::intText(++numbered_);
    cells[1] = p.address;
    cells[2] =
        kind_ == tasks::TaskKind::ImageSearch ? p.localPath : links::fileNameOfPath(p.localPath);
    cells[5] = p.localPath;
    open_[p.id] = std::move(cells);
}

void CliEvents::pictureEnded(const tasks::PictureEnded& e, int picturesSaved) {
    texts_.pictureEnded(e, picturesSaved);
    std::array<std::string, 6> cells;
    {
        std::lock_guard lock(m_);
        auto it = open_.find(e.id);
        if (it == open_.end()) return;
        cells = std::move(it->second);
        open_.erase(it);
    }
    cells[3] = text::kbText(e.size) + " KB";
    cells[4] = stateText(kind_, e.state);
    // A path only for a file that exists: scripts take column 6 as a list of files.
    cells[5] = e.state == tasks::PictureState::Saved ? e.path : std::string();
    out_.printRow(cells, e.state);
}

}  // namespace pictorva::cli
