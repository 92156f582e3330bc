// A front end for engine tests: keeps every event of a run, in order, so a
// test asserts what happened, not what a window would show. Given another
// front end, it hands every event on to it as well.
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
    // The events in the order they came, with what they name: the page or
    // picture address, and the count they carry (pages analysed, pending
    // pages, pictures saved).
    enum class Event { Listed, Pending, Page, Links, Found, Started, Ended, OnDisk, Robots, End };
    struct Logged {
        Event event;
        std::string what;
        int count = 0;
        bool operator==(const Logged&) const = default;
    };

    explicit RecordingEvents(pictorva::tasks::TaskEvents* next = nullptr) : next_(next) {}
    // The front end the events go on to from now, or none.
    void handOnTo(pictorva::tasks::TaskEvents* next) { next_ = next; }

    void taskStarted() override {
        if (next_) next_->taskStarted();
    }
    void pendingPages(int count) override {
        note({Event::Pending, {}, count});
        if (next_) next_->pendingPages(count);
    }
    void pagesListed(int count) override {
        note({Event::Listed, {}, count});
        if (next_) next_->pagesListed(count);
    }
    void pageStarted(const std::string& page, int analysed) override {
        {
            std::lock_guard lock(m_);
            pages_.push_back(page);
        }
        note({Event::Page, page, analysed});
        if (next_) next_->pageStarted(page, analysed);
    }
    void linksStarted(const std::string& page) override {
        note({Event::Links, page});
        if (next_) next_->linksStarted(page);
    }
    void pictureFound(const pictorva::tasks::PictureFound& p) override {
        {
            std::lock_guard lock(m_);
            order_.push_back(p.id);
            pictures_[p.id].found = p;
        }
        note({Event::Found, p.address});
        if (next_) next_->pictureFound(p);
    }
    void pictureStarted(pictorva::PictureId id) override {
        note({Event::Started, addressOf(id)});
        if (next_) next_->pictureStarted(id);
    }
    void pictureProgress(pictorva::PictureId id, long long received, long long total) override {
        if (next_) next_->pictureProgress(id, received, total);
    }
    void pictureEnded(const pictorva::tasks::PictureEnded& e, int saved) override {
        std::string address;
        {
            std::lock_guard lock(m_);
            Picture& p = pictures_[e.id];
            p.ended = true;
            p.end = e;
            address = p.found.address;
        }
        note({Event::Ended, address, saved});
        if (next_) next_->pictureEnded(e, saved);
    }
    void pictureSkipped(const std::string& address, const std::string& localPath,
                        pictorva::SkipReason reason) override {
        note({Event::OnDisk, address});
        if (next_) next_->pictureSkipped(address, localPath, reason);
    }
    void leftOutByRobots(const std::string& address) override {
        note({Event::Robots, address});
        if (next_) next_->leftOutByRobots(address);
    }
    void transfersPaused() override {
        if (next_) next_->transfersPaused();
    }
    void taskEnded(const pictorva::tasks::TaskEnd& e) override {
        {
            std::lock_guard lock(m_);
            ends_.push_back(e);
        }
        note({Event::End, e.reason, static_cast<int>(e.kind)});
        if (next_) next_->taskEnded(e);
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
    std::vector<Logged> log() const {
        std::lock_guard lock(m_);
        return log_;
    }
    // The events of one kind, in order.
    std::vector<Logged> log(Event event) const {
        std::vector<Logged> out;
        for (const Logged& l : log())
            if (l.event == event) out.push_back(l);
        return out;
    }

  private:
    void note(Logged logged) {
        std::lock_guard lock(m_);
        log_.push_back(std::move(logged));
    }
    std::string addressOf(pictorva::PictureId id) {
        std::lock_guard lock(m_);
        auto it = pictures_.find(id);
        return it == pictures_.end() ? std::string() : it->second.found.address;
    }

    pictorva::tasks::TaskEvents* next_;
    mutable std::mutex m_;
    std::vector<pictorva::tasks::PictureId> order_;
    std::map<pictorva::tasks::PictureId, Picture> pictures_;
    std::vector<std::string> pages_;
    std::vector<pictorva::tasks::TaskEnd> ends_;
    std::vector<Logged> log_;
};

}  // namespace support
