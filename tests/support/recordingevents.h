// A front end for engine tests: keeps every event of a run, in order, so a
// test asserts what happened, not what a window would show.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tasks/common/events.h"

namespace support {

class RecordingEvents : public pictorva::tasks::TaskEvents {
  public:
    struct Picture {
        pictorva::tasks::PictureFound found;
        bool ended = false;
        pictorva::tasks::PictureEnded end;
    };

    void pendingPages(int) override {}
    void pageStarted(const std::string& page, int) override {
        std::lock_guard lock(m_);
        pages_.push_back(page);
    }
    void linksStarted(const std::string&) override {}
    void pictureFound(const pictorva::tasks::PictureFound& p) override {
        std::lock_guard lock(m_);
        order_.push_back(p.id);
        pictures_[p.id].found = p;
    }
    void pictureEnded(const pictorva::tasks::PictureEnded& e, int) override {
        std::lock_guard lock(m_);
        Picture& p = pictures_[e.id];
        p.ended = true;
        p.end = e;
    }
    void taskEnded(const pictorva::tasks::TaskEnd& e) override {
        std::lock_guard lock(m_);
        ends_.push_back(e);
    }

    // In the order they were found.
    std::vector<Picture> pictures() const {
        std::lock_guard lock(m_);
        std::vector<Picture> out;
        for (pictorva::tasks::PictureId id : order_) out.push_back(pictures_.at(id));
        return out;
    }
    // Each picture as the run's record of it ended, in the order found.
    std::vector<pictorva::PictureRecord> records() const {
        std::vector<pictorva::PictureRecord> out;
        for (const Picture& p : pictures()) {
            out.push_back(pictorva::tasks::recordOf(p.found));
            if (p.ended) pictorva::tasks::applyEnd(out.back(), p.end);
        }
        return out;
    }
    std::vector<std::string> pages() const {
        std::lock_guard lock(m_);
        return pages_;
    }
    std::vector<pictorva::tasks::TaskEnd> ends() const {
        std::lock_guard lock(m_);
        return ends_;
    }

  private:
    mutable std::mutex m_;
    std::vector<pictorva::tasks::PictureId> order_;
    std::map<pictorva::tasks::PictureId, Picture> pictures_;
    std::vector<std::string> pages_;
    std::vector<pictorva::tasks::TaskEnd> ends_;
};

}  // namespace support
