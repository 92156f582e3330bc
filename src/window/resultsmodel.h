// The rows of the results list: one ListRow each (a picture's record and its
// progress), whose texts and icons data() makes in the program's language.
// Rows are stored at once but announced to the views in batches, so a
// hundred thousand rows cost a few hundred view updates, not a million.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <deque>
#include <string>
#include <unordered_map>

#include "app/reporter.h"

namespace pictorva {

class ThumbnailCache;

class ResultsModel : public QAbstractTableModel {
  public:
    static constexpr int kColumns = column::kShown;
    // What a column sorts by: numbers for the number and size columns, the
    // shown text for the others.
    static constexpr int kSortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Changes that become visible to the views at the next publish().
    // Adds the row, or replaces the current run's row of the same record
    // id; gives the row's index.
    int showRow(ListRow row);
    // The next run fetches the failed rows' pictures again: in it, a picture
    // of such a row's address replaces that row.
    void retryNext();
    // A run starts: the record ids it reports are its own.
    void runStarted();
    // Immediate: the views forget every row.
    void clear();
    // Announces the rows appended since the last publish and the changed cells.
    void publish();

    int storedRows() const { return static_cast<int>(rows_.size()); }
    // A cell's text as data() shows it (the note past the last column).
    QString text(int row, int column) const;
    const ListRow& row(int row) const;
    // The row's picture; an empty record for a row without one.
    const PictureRecord& record(int row) const { return this->row(row).record; }
    // Saved pictures show their thumbnail in place of their kind's icon,
    // once the cache has it.
    void setThumbnails(ThumbnailCache* thumbnails);
    ThumbnailCache* thumbnails() const { return thumbnails_; }

    // Rows whose picture failed (a stop is no failure), and rows ended.
    int failedCount() const { return failed_; }
    int endedCount() const { return ended_; }

  private:
    void touched(int row);
    QVariant nameIcon(const ListRow& row, int at) const;

    std::deque<ListRow> rows_;  // grows without moving the rows it has
    ThumbnailCache* thumbnails_ = nullptr;
    std::unordered_map<PictureId, int> rowOf_;  // the current run's ids
    // While a retry runs: the failed rows not yet taken up, by address.
    std::unordered_map<std::string, int> retryRows_;
    bool retryNext_ = false;
    int failed_ = 0;
    int ended_ = 0;
    int shown_ = 0;  // rows the views know about
    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
};

// The list's view of the rows: sorted by the column clicked, or in the
// order found, and all rows or only the failed ones.
class ResultsFilter : public QSortFilterProxyModel {
  public:
    explicit ResultsFilter(ResultsModel* rows, QObject* parent = nullptr);

    void setOnlyFailed(bool on);
    bool onlyFailed() const { return onlyFailed_; }

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    ResultsModel* rows_;
    bool onlyFailed_ = false;
};

// A failure of the picture itself: counted, shown by the failure filter.
bool failedRow(const ListRow& row);

}  // namespace pictorva
