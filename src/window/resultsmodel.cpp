/*
 * Holds the rows of the results list and turns each into the texts, icons and sort keys the views
 * ask for. showRow() stores or replaces a row at once, but the views know only the first shown_
 * rows until publish() announces the collected changes and then the new rows. A run's pictures
 * find their rows by record id or, in a retry, by the address of a failed row; runStarted()
 * prepares both lookups. ResultsFilter sits on top and sorts or narrows the published rows.
 */
#include "window/resultsmodel.h"

#include <QCoreApplication>

#include "app/kinds.h"
#include "links/links.h"
#include "tasks/common/eventtexts.h"
#include "text/text.h"
#include "window/icons.h"
#include "window/thumbnails.h"

namespace pictorva {
namespace {

// In column order, since headerData() indexes this array by section. The macro only marks the
// texts; they are translated at each headerData() call.
const char* const kHeaders[ResultsModel::kColumns] = {
    QT_TRANSLATE_NOOP("ResultsModel", "编号"),
    QT_TRANSLATE_NOOP("ResultsModel", "图片远程地址"),
    QT_TRANSLATE_NOOP("ResultsModel", "图片本地名"),
    QT_TRANSLATE_NOOP("ResultsModel", "图片大小"),
    QT_TRANSLATE_NOOP("ResultsModel", "下载进度"),
    QT_TRANSLATE_NOOP("ResultsModel", "本地全路径")};

Qt::Alignment alignmentOf(int c) {
    const Qt::Alignment h =
        (c == column::Size || c == column::State) ? Qt::AlignHCenter : Qt::AlignLeft;
    return h | Qt::AlignVCenter;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

bool searchRow(const ListRow& row) {
    return row.look == RowLook::SearchResult;
}

// A negative received count means there is no progress to show: a page's picture then gets "..", a
// search result an empty cell. sortKey() compares with that exact "..", so the two must change
// together.
QString sizeText(const ListRow& row) {
    const PictureRecord& r = row.record;
    if (row.stage != RowStage::Ended) {
        if (row.received >= 0) return qs(tasks::EventTexts::progressText(row.received, row.total));
        return searchRow(row) ? QString() : QStringLiteral("..");
    }
    // A failed fetch's bytes are the error page's, not the picture's; a
    // file found on disk brought none.
    if (r.state == PictureState::Failed) return {};
    if (r.state == PictureState::Skipped && r.skip == SkipReason::FileExists) return {};
    return qs(text::kbText(r.bytes) + " KB");
}

QString localNameText(const ListRow& row) {
    const std::string& path = row.record.localPath;
    return searchRow(row) ? qs(path) : qs(links::fileNameOfPath(path));
}

QString fullPathText(const ListRow& row) {
    const PictureRecord& r = row.record;
    if (!r.ended) return {};
    // A name that cannot be a file leaves the viewer nothing to open.
    if (searchRow(row) && r.state == PictureState::Failed && r.failure == FailReason::Write)
        return {};
    return qs(r.localPath);
}

QString stateText(const ListRow& row) {
    return qs(tasks::stateShown(tasks::rowStateSource(row)));
}

// Feeds the tooltip and text() for the Note column. A reason of "HTTP 404" gives the state's text
// followed by ": HTTP 404".
QString noteText(const ListRow& row) {
    const PictureRecord& r = row.record;
    // A stop is the user's doing, not the picture's fault: no reason shown.
    if (!failedRow(row) || r.reason.empty()) return {};
    return stateText(row) + QStringLiteral(": ") + qs(r.reason);
}

QString cellText(const ListRow& row, int c) {
    switch (c) {
        case column::Number:
            return QString::number(row.number);
        case column::Address:
            return qs(row.record.address);
        case column::LocalName:
            return localNameText(row);
        case column::Size:
            return sizeText(row);
        case column::State:
            return stateText(row);
        case column::FullPath:
            return fullPathText(row);
        case column::Note:
            return noteText(row);
        default:
            return {};
    }
}

QVariant cellIcon(const ListRow& row, int c) {
    switch (c) {
        case column::Number:
            return roleIcon(IconRole::Row);
        case column::Address:
            return roleIcon(searchRow(row) ? IconRole::SearchLink : IconRole::PageLink);
        case column::LocalName: {
            // The image search names the kind once the picture has come.
            if (searchRow(row) && row.stage != RowStage::Ended) return {};
            const KindInfo* kind = row.record.kind;
            return roleIcon(kind != nullptr ? kind->icon : IconRole::Picture);
        }
        default:
            return {};
    }
}

// Numbers are handed out as numbers: as text, row 10 would sort before row 9.
QVariant sortKey(const ListRow& row, int c) {
    switch (c) {
        case column::Number:
            return row.number;
        case column::Size:
            // A size not shown sorts as none.
            if (sizeText(row).isEmpty() || sizeText(row) == QLatin1String("..")) return -1LL;
            return row.stage == RowStage::Ended ? row.record.bytes : row.received;
        default:
            return cellText(row, c);
    }
}

}  // namespace

// runStarted() picks the rows of a retry with failedRecord() alone, so leaving out stops here
// affects the count, the note and the filter, not the retry.
bool failedRow(const ListRow& row) {
    return failedRecord(row.record) && !stoppedRecord(row.record);
}

// Counts the announced rows, not the stored ones, because views must not see a row before its
// insertion is signalled in publish().
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) return {};
    const ListRow& r = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return cellText(r, index.column());
        case Qt::ToolTipRole: {
            QString note = noteText(r);
            if (note.isEmpty()) return {};
            return note;
        }
        case Qt::DecorationRole:
            if (index.column() == column::LocalName) return nameIcon(r, index.row());
            return cellIcon(r, index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(alignmentOf(index.column()));
        case kSortRole:
            return sortKey(r, index.column());
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole)
        return QCoreApplication::translate("ResultsModel", kHeaders[section]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(section));
    return {};
}

QVariant ResultsModel::nameIcon(const ListRow& row, int at) const {
    const PictureRecord& r = row.record;
    if (thumbnails_ != nullptr && r.ended && r.state == PictureState::Saved) {
        if (const QIcon* thumbnail = thumbnails_->find(qs(r.localPath), at)) return *thumbnail;
    }
    return cellIcon(row, column::LocalName);
}

void ResultsModel::setThumbnails(ThumbnailCache* thumbnails) {
    thumbnails_ = thumbnails;
    connect(thumbnails, &ThumbnailCache::ready, this, [this](int row, const QString& path) {
        // The thumbnail may arrive after the list was cleared or the row replaced, so the index
        // must still be shown and the path still match. The bound is tested first because
        // rows_[row] needs it.
        if (row >= shown_ || qs(rows_[row].record.localPath) != path) return;
        const QModelIndex at = index(row, column::LocalName);
        emit dataChanged(at, at, {Qt::DecorationRole});
    });
}

// Widens a single range: changes to rows 7 and 3 give 3 to 7, and publish() announces the rows
// between them too. A first row of -1 means no change is waiting.
void ResultsModel::touched(int row) {
    if (row >= shown_) return;  // announced with its insertion
    if (dirtyFirst_ < 0 || row < dirtyFirst_) dirtyFirst_ = row;
    if (row > dirtyLast_) dirtyLast_ = row;
}

// Looks for a row by id, then, in a retry, by address, and appends when neither matches. A record
// with id 0 is appended every time.
int ResultsModel::showRow(ListRow row) {
    const PictureId id = row.record.id;
    int at = -1;
    if (id != 0) {
        if (auto it = rowOf_.find(id); it != rowOf_.end()) {
            at = it->second;
        } else if (auto r = retryRows_.find(row.record.address); r != retryRows_.end()) {
            at = r->second;
            // A failed row is taken over once: another id with the same address gets a new row,
            // while this id now finds the old one.
            retryRows_.erase(r);
            rowOf_.emplace(id, at);
        }
    }
    if (at < 0) {
        at = storedRows();
        rows_.push_back(std::move(row));
        if (id != 0) rowOf_.emplace(id, at);
    } else {
        ListRow& old = rows_[at];
        // The old row leaves the counts before it is overwritten, and the new one joins them
        // below. A failed, ended row replaced by one that is loading and has not failed lowers
        // both counts by one.
        failed_ -= failedRow(old);
        ended_ -= old.stage == RowStage::Ended;
        // A retried row keeps its place, its number and its look.
        const int number = old.number;
        const RowLook look = old.look;
        old = std::move(row);
        old.number = number;
        old.look = look;
        touched(at);
    }
    failed_ += failedRow(rows_[at]);
    ended_ += rows_[at].stage == RowStage::Ended;
    return at;
}

void ResultsModel::retryNext() {
    retryNext_ = true;
}

// Without clearing the ids, id 1 of the new run would overwrite the row of id 1 from the last run.
// The rows themselves stay listed. retryNext() has to come before this call, which uses up its
// flag.
void ResultsModel::runStarted() {
    rowOf_.clear();
    retryRows_.clear();
    if (!retryNext_) return;
    retryNext_ = false;
    // emplace() keeps the first of two failed rows with the same address; the later one is not
    // registered for the retry.
    for (int r = 0; r < storedRows(); ++r)
        if (failedRecord(rows_[r].record)) retryRows_.emplace(rows_[r].record.address, r);
}

void ResultsModel::clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    rowOf_.clear();
    retryRows_.clear();
    failed_ = ended_ = 0;
    shown_ = 0;
    dirtyFirst_ = dirtyLast_ = -1;
    endResetModel();
}

void ResultsModel::publish() {
    if (dirtyFirst_ >= 0) {
        const int first = dirtyFirst_, last = dirtyLast_;
        // Reset before the signal, so a change made by a connected slot starts a new range instead
        // of being wiped afterwards.
        dirtyFirst_ = dirtyLast_ = -1;
        emit dataChanged(index(first, column::Number), index(last, kColumns - 1));
    }
    if (storedRows() > shown_) {
        // The last index is inclusive: with 100 rows shown and 130 stored, rows 100 to 129 are
        // announced. shown_ rises between the two calls so that rowCount() is right once
        // endInsertRows() signals.
        beginInsertRows({}, shown_, storedRows() - 1);
        shown_ = storedRows();
        endInsertRows();
    }
}

QString ResultsModel::text(int row, int column) const {
    if (row < 0 || row >= storedRows() || column < 0 || column > column::Note) return {};
    return cellText(rows_[row], column);
}

// The reference stays valid while rows are appended, since the deque does not move them, but not
// after clear().
const ListRow& ResultsModel::row(int row) const {
    static const ListRow none;
    return row >= 0 && row < storedRows() ? rows_[row] : none;
}

ResultsFilter::ResultsFilter(ResultsModel* rows, QObject* parent)
    : QSortFilterProxyModel(parent), rows_(rows) {
    setSourceModel(rows);
    setSortRole(ResultsModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Rows change as they load: a sorted or filtered list keeps up.
    setDynamicSortFilter(true);
}

void ResultsFilter::setOnlyFailed(bool on) {
    if (on == onlyFailed_) return;
    onlyFailed_ = on;
    invalidateRowsFilter();
}

bool ResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    return !onlyFailed_ || failedRow(rows_->row(sourceRow));
}

}  // namespace pictorva
