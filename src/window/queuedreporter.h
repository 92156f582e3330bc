// The window's side of the Reporter: every call, from any thread, is queued
// and carried out on the user-interface thread in the order it was made.
// Callers never wait.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/reporter.h"

namespace pictorva {

class MainWindow;

class QueuedReporter : public QObject, public Reporter {
  public:
    explicit QueuedReporter(MainWindow& window);

    void clearRows() override;
    void showRow(const ListRow& row) override;
    void retryRows() override;
    void pageProgress(int done, int waiting) override;
    void setStatus(int part, const std::string& text) override;
    void setButtonEnabled(ToolButton button, bool enabled) override;
    void setButtonVisible(ToolButton button, bool visible) override;
    void setCaption(const std::string& text) override;
    void setNewTaskMenuEnabled(bool enabled) override;
    void transfersPaused() override;
    void runStarted(const std::string& saveFolder) override;
    void runEnded() override;
    // From the start until the window has carried out the run's end.
    bool taskRunning() override { return running_; }

    // User-interface thread: carries out what is queued so far, at most
    // `most` requests (the rest follow in later batches).
    void drain(std::size_t most = SIZE_MAX);
    // Requests not yet carried out.
    std::size_t pending();

  private:
    enum class Op : std::uint8_t {
        Clear,
        Row,
        Retry,
        Pages,
        Status,
        Enable,
        Visible,
        Caption,
        Menu,
        Paused,
        Started,
        Ended
    };
    struct Request {
        Op op;
        int a = 0;
        int b = 0;
        std::string text{};
        std::shared_ptr<ListRow> row{};
    };

    void push(Request request);
    void schedule();
    void apply(std::vector<Request>& batch);

    MainWindow& window_;
    std::mutex mutex_;
    std::condition_variable drained_;
    std::vector<Request> queue_;
    bool draining_ = false;  // user-interface thread only
    bool again_ = false;
    std::atomic<bool> running_{false};
    QElapsedTimer sinceDrain_;
    bool timerArmed_ = false;
};

}  // namespace pictorva
