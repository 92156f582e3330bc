// A Reporter that keeps what it is told: the rows (records and progress),
// the status parts, the caption and the toolbar states. Engine tests read
// it; it is thread-safe.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/reporter.h"

namespace pictorva {

// Each call holds m_ for its whole body and the getters return copies, so a test can read on one
// thread while another reports. Two getter calls are two separate moments: more reports may arrive
// between them.
class RecordingReporter : public Reporter {
  public:
    // The indexes in rowOf_ point into rows_, so both are emptied under one lock; an index left
    // behind would make showRow() write past the end of the vector.
    void clearRows() override {
        std::lock_guard lock(m_);
        rows_.clear();
        rowOf_.clear();
    }
    // As the window's list: a row of an id the run showed before is replaced.
    void showRow(const ListRow& row) override {
        std::lock_guard lock(m_);
        // Rows with id 0 have no identity: each one is appended and none is indexed, so they never
        // replace each other.
        if (row.record.id != 0) {
            // The size before the append is the index the new row will get. With three rows held,
            // a new id 7 maps to 3 and push_back puts it there; when 7 is shown again, try_emplace
            // keeps the 3 and rows_[3] is overwritten in place.
            auto [it, added] = rowOf_.try_emplace(row.record.id, rows_.size());
            if (!added) {
                rows_[it->second] = row;
                return;
            }
        }
        rows_.push_back(row);
    }
    void pageProgress(int done, int waiting) override {
        std::lock_guard lock(m_);
        pages_ = {done, waiting};
    }
    // The last page progress told: pages done and waiting, -1 before any.
    std::pair<int, int> pageProgress() const {
        std::lock_guard lock(m_);
        return pages_;
    }
    void setStatus(int part, const std::string& text) override {
        std::lock_guard lock(m_);
        // A part outside 0 to 5 leaves status_ alone but still goes into the log.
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
        // Only the index is dropped, not the rows. An id shown in an earlier run is therefore
        // appended as a new row in this one, and the earlier row stays readable.
        rowOf_.clear();
        runFolder_ = saveFolder;
        ++runsStarted_;
    }
    void runEnded() override {
        std::lock_guard lock(m_);
        ++runsEnded_;
    }

    std::vector<ListRow> rows() const {
        std::lock_guard lock(m_);
        return rows_;
    }
    std::string status(int part) const {
        std::lock_guard lock(m_);
        // Throws std::out_of_range for a part outside 0 to 5; a negative one converts to a huge
        // index and throws too.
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
    mutable std::mutex m_;
    std::vector<ListRow> rows_;
    std::unordered_map<PictureId, std::size_t> rowOf_;
    std::array<std::string, 6> status_;
    std::vector<std::pair<int, std::string>> statusLog_;
    std::string caption_;
    std::pair<int, int> pages_{-1, -1};
    std::map<ToolButton, int> enabled_;
    std::map<ToolButton, int> visible_;
    int menuEnabled_ = -1;
    std::string runFolder_;
    int runsStarted_ = 0;
    int runsEnded_ = 0;
};

}  // namespace pictorva
