#include "tasks/common/picturepool.h"

namespace pictorva::tasks {

PicturePool::PicturePool(int jobs, RunState& control) : control_(control) {
    if (jobs <= 1) return;
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
}

PicturePool::~PicturePool() {
    waitIdle();
    {
        std::lock_guard lock(m_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void PicturePool::submit(std::function<void()> job) {
    if (workers_.empty()) {
        job();
        return;
    }
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return waiting_.size() < workers_.size(); });
    waiting_.push_back(std::move(job));
    changed_.notify_all();
}

void PicturePool::waitIdle() {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return waiting_.empty() && underWay_ == 0; });
}

void PicturePool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_);
            changed_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
            ++underWay_;
        }
        changed_.notify_all();
        // A pause lets the transfers under way finish and starts no new one.
        pausePoint(control_);
        job();
        {
            std::lock_guard lock(m_);
            --underWay_;
        }
        changed_.notify_all();
    }
}

}  // namespace pictorva::tasks
