// The rows of the results list: six texts and up to six icons per row, and
// the record of the picture each shows.
// Rows are stored at once but announced to the views in batches, so a
// hundred thousand rows cost a few hundred view updates, not a million.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "app/reporter.h"

namespace pictorva {

class ResultsModel : public QAbstractTableModel {
  public:
    static constexpr int kColumns = column::kShown;
    // The cell past the last column: shown as the row's tooltip.
    static constexpr int kNoteColumn = column::Note;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Changes that become visible to the views at the next publish().
    void appendRow();
    void setCell(int row, int column, QString text);
    void setIcon(int row, int column, IconRole icon);
    void setRecord(int row, const PictureRecord& record);
    // Immediate: the views forget every row.
    void clear();
    // Announces the rows appended since the last publish and the changed cells.
    void publish();

    int storedRows() const { return static_cast<int>(rows_.size()); }
    QString text(int row, int column) const;
    // The row's picture; an empty record for a row without one.
    const PictureRecord& record(int row) const;

  private:
    struct Row {
        std::array<QString, kColumns + 1> text;  // the note last
        std::array<std::int8_t, kColumns> icon{-1, -1, -1, -1, -1, -1};
        PictureRecord record;
    };

    bool valid(int row, int column) const;  // the note column included
    void touched(int row);

    std::vector<Row> rows_;
    int shown_ = 0;  // rows the views know about
    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
};

}  // namespace pictorva
