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
    const int number = ++numbered_;
    std::array<std::string, 6>& cells = rows_[number].cells;
    numberOf_[p.id] = number;
    cells[0] = text::intText(number);
    cells[1] = p.address;
    cells[2] =
        kind_ == tasks::TaskKind::ImageSearch ? p.localPath : links::fileNameOfPath(p.localPath);
    cells[5] = p.localPath;
}

void CliEvents::pictureEnded(const tasks::PictureEnded& e, int picturesSaved) {
    texts_.pictureEnded(e, picturesSaved);
    std::lock_guard lock(m_);
    auto n = numberOf_.find(e.id);
    if (n == numberOf_.end()) return;
    const auto number = n->second;
    numberOf_.erase(n);
    if (e.failure == tasks::FailReason::Stopped) {
        // A picture the stop cut short is no failure: a resumed walk fetches it.
        rows_.erase(number);
    } else {
        Row& row = rows_[number];
        row.cells[3] = text::kbText(e.size) + " KB";
        row.cells[4] = stateText(kind_, e.state);
        // A path only for a file that exists: scripts take column 6 as a list of files.
        row.cells[5] = e.state == tasks::PictureState::Saved ? e.path : std::string();
        row.ended = true;
        row.state = e.state;
        row.reason = e.reason;
        row.bytes = e.size;
    }
    while (!rows_.empty() && rows_.begin()->second.ended) {
        const Row& done = rows_.begin()->second;
        out_.printRow(done.cells, done.state, done.reason, done.bytes);
        rows_.erase(rows_.begin());
    }
}

}  // namespace pictorva::cli
