/*
 * Turns picture events into numbered rows, printed in the order the pictures were found even when
 * downloads end in another order. A found picture gets the next number and a stored record; its
 * end is matched to that number by id and completes or drops the row. A skipped picture enters as
 * a row that has already ended. printEnded then releases finished rows from the lowest number on,
 * and m_ guards the rows, the ids and the counter.
 */
#include "cli/events.h"

#include "links/links.h"
#include "text/text.h"

namespace pictorva::cli {

RowCells CliEvents::cellsOf(int number, const PictureRecord& r) const {
    RowCells cells;
    cells[column::Number] = text::intText(number);
    cells[column::Address] = r.address;
    cells[column::LocalName] =
        kind_ == tasks::TaskKind::ImageSearch ? r.localPath : links::fileNameOfPath(r.localPath);
    cells[column::Size] = text::kbText(r.bytes) + " KB";
    cells[column::State] = tasks::stateSource(kind_, r.state);
    // A path only for a file that exists: scripts take the last column as a list of files.
    cells[column::FullPath] = r.state == tasks::PictureState::Saved ? r.localPath : std::string();
    return cells;
}

void CliEvents::pictureFound(const tasks::PictureFound& p) {
    texts_.pictureFound(p);
    std::lock_guard lock(m_);
    const int number = ++numbered_;
    rows_[number].record = tasks::recordOf(p);
    numberOf_[p.id] = number;
}

void CliEvents::pictureSkipped(const std::string& address, const std::string& localPath,
                               tasks::SkipReason reason) {
    out_.countSkip(TerminalReporter::Skip::OnDisk);
    std::lock_guard lock(m_);
    Row& row = rows_[++numbered_];
    row.record.address = address;
    row.record.localPath = localPath;
    row.record.ended = true;
    row.record.state = PictureState::Skipped;
    row.record.skip = reason;
    row.record.reason = tasks::kOnDiskReason;
    row.onDisk = true;
    printEnded();
}

// The caller holds m_. With rows 1, 2 and 3 under way, the end of 2 prints nothing; the end of 1
// then prints 1 and 2 and leaves 3.
void CliEvents::printEnded() {
    while (!rows_.empty() && rows_.begin()->second.record.ended) {
        const Row& done = rows_.begin()->second;
        RowCells cells = cellsOf(rows_.begin()->first, done.record);
        // The file is there, but this run brought no bytes of it.
        if (done.onDisk) {
            cells[column::Size].clear();
            cells[column::FullPath] = done.record.localPath;
        }
        out_.printRow(cells, done.record.state, done.record.reason, done.record.bytes, done.onDisk);
        rows_.erase(rows_.begin());
    }
}

void CliEvents::pictureEnded(const tasks::PictureEnded& e, int picturesSaved) {
    texts_.pictureEnded(e, picturesSaved);
    std::lock_guard lock(m_);
    auto n = numberOf_.find(e.id);
    // An id that was never found, or has already ended, changes no row.
    if (n == numberOf_.end()) return;
    const auto number = n->second;
    numberOf_.erase(n);
    if (e.failure == tasks::FailReason::Stopped) {
        // A picture the stop cut short is no failure: a resumed walk fetches it.
        rows_.erase(number);
    } else {
        tasks::applyEnd(rows_[number].record, e);
    }
    // Needed after a drop too, since the dropped row may have held back finished ones. Its number
    // is not given again, so the printed numbers can have a gap.
    printEnded();
}

}  // namespace pictorva::cli
