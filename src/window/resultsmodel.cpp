#include "window/resultsmodel.h"

#include <QCoreApplication>

#include "window/icons.h"

namespace pictorva {
namespace {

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

}  // namespace

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) return {};
    const Row& r = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return r.text[index.column()];
        case Qt::ToolTipRole:
            if (r.text[kNoteColumn].isEmpty()) return {};
            return r.text[kNoteColumn];
        case Qt::DecorationRole:
            if (r.icon[index.column()] < 0) return {};
            return roleIcon(static_cast<IconRole>(r.icon[index.column()]));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(alignmentOf(index.column()));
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

bool ResultsModel::valid(int row, int column) const {
    return row >= 0 && row < storedRows() && column >= 0 && column <= kNoteColumn;
}

void ResultsModel::touched(int row) {
    if (row >= shown_) return;  // announced with its insertion
    if (dirtyFirst_ < 0 || row < dirtyFirst_) dirtyFirst_ = row;
    if (row > dirtyLast_) dirtyLast_ = row;
}

void ResultsModel::appendRow() {
    rows_.emplace_back();
}

void ResultsModel::setCell(int row, int column, QString text) {
    if (!valid(row, column)) return;
    rows_[row].text[column] = std::move(text);
    touched(row);
}

void ResultsModel::setIcon(int row, int column, IconRole icon) {
    if (!valid(row, column) || column == kNoteColumn) return;
    rows_[row].icon[column] = static_cast<std::int8_t>(icon);
    touched(row);
}

void ResultsModel::setRecord(int row, const PictureRecord& record) {
    if (row < 0 || row >= storedRows()) return;
    rows_[row].record = record;
}

const PictureRecord& ResultsModel::record(int row) const {
    static const PictureRecord none;
    return row >= 0 && row < storedRows() ? rows_[row].record : none;
}

void ResultsModel::clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    shown_ = 0;
    dirtyFirst_ = dirtyLast_ = -1;
    endResetModel();
}

void ResultsModel::publish() {
    if (dirtyFirst_ >= 0) {
        const int first = dirtyFirst_, last = dirtyLast_;
        dirtyFirst_ = dirtyLast_ = -1;
        emit dataChanged(index(first, column::Number), index(last, kColumns - 1));
    }
    if (storedRows() > shown_) {
        beginInsertRows({}, shown_, storedRows() - 1);
        shown_ = storedRows();
        endInsertRows();
    }
}

QString ResultsModel::text(int row, int column) const {
    return valid(row, column) ? rows_[row].text[column] : QString();
}

}  // namespace pictorva
