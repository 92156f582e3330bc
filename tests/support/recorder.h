// A Reporter that keeps what it is told: the rows, the status parts, the
// caption and the toolbar states. Engine tests read it; it is thread-safe.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/reporter.h"

namespace pictorva {

struct RecordedRow {
    std::array<std::string, 6> cells;
    std::array<int, 6> icons{-1, -1, -1, -1, -1, -1};  // IconRole as int, -1 none
};

class RecordingReporter : public Reporter {
  public:
    void clearRows() override {
        std::lock_guard lock(m_);
        rows_.clear();
    }
    int listRowCount() override {
        std::lock_guard lock(m_);
        return static_cast<int>(rows_.size());
    }
    void appendRow() override {
        std::lock_guard lock(m_);
        rows_.emplace_back();
    }
    void setCell(int row, int column, const std::string& text) override {
        std::lock_guard lock(m_);
        if (valid(row, column)) rows_[row].cells[column] = text;
    }
    void setCellIcon(int row, int column, IconRole icon) override {
        std::lock_guard lock(m_);
        if (valid(row, column)) rows_[row].icons[column] = static_cast<int>(icon);
    }
    void revealRow(int row) override {
        std::lock_guard lock(m_);
        revealed_ = row;
    }
    void selectRow(int row) override {
        std::lock_guard lock(m_);
        selected_ = row;
    }
    void setStatus(int part, const std::string& text) override {
        std::lock_guard lock(m_);
        if (part >= 0 && part < 6) status_[part] = text;
        statusLog_.push_back({part, text});
    }
    void setButtonEnabled(ToolButton button, bool enabled) override {
        std::lock_guard lock(m_);
        enabled_[button] = enabled;
    }
    void setButtonVisible(ToolButton button, bool visible) override {
        std::lock_guard lock(m_);
        visible_[button] = visible;
    }
    void setCaption(const std::string& text) override {
        std::lock_guard lock(m_);
        caption_ = text;
    }
    void setNewTaskMenuEnabled(bool enabled) override {
        std::lock_guard lock(m_);
        menuEnabled_ = enabled;
    }
    void runStarted(const std::string& saveFolder) override {
        std::lock_guard lock(m_);
        runFolder_ = saveFolder;
        ++runsStarted_;
    }
    void runEnded() override {
        std::lock_guard lock(m_);
        ++runsEnded_;
    }

    std::vector<RecordedRow> rows() const {
        std::lock_guard lock(m_);
        return rows_;
    }
    std::string status(int part) const {
        std::lock_guard lock(m_);
        return status_.at(part);
    }
    std::vector<std::pair<int, std::string>> statusLog() const {
        std::lock_guard lock(m_);
        return statusLog_;
    }
    std::string caption() const {
        std::lock_guard lock(m_);
        return caption_;
    }
    // -1 unknown, 0 false, 1 true.
    int buttonEnabled(ToolButton b) const {
        std::lock_guard lock(m_);
        auto it = enabled_.find(b);
        return it == enabled_.end() ? -1 : it->second;
    }
    int buttonVisible(ToolButton b) const {
        std::lock_guard lock(m_);
        auto it = visible_.find(b);
        return it == visible_.end() ? -1 : it->second;
    }
    int menuEnabled() const {
        std::lock_guard lock(m_);
        return menuEnabled_;
    }
    int selectedRow() const {
        std::lock_guard lock(m_);
        return selected_;
    }
    // The save folder of the last run started, "" before any.
    std::string runFolder() const {
        std::lock_guard lock(m_);
        return runFolder_;
    }
    int runsStarted() const {
        std::lock_guard lock(m_);
        return runsStarted_;
    }
    int runsEnded() const {
        std::lock_guard lock(m_);
        return runsEnded_;
    }

  private:
    bool valid(int row, int column) const {
        return row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 && column < 6;
    }

    mutable std::mutex m_;
    std::vector<RecordedRow> rows_;
    std::array<std::string, 6> status_;
    std::vector<std::pair<int, std::string>> statusLog_;
    std::string caption_;
    std::map<ToolButton, int> enabled_;
    std::map<ToolButton, int> visible_;
    int menuEnabled_ = -1;
    int revealed_ = -1;
    int selected_ = -1;
    std::string runFolder_;
    int runsStarted_ = 0;
    int runsEnded_ = 0;
};

}  // namespace pictorva
