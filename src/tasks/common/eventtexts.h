// The main window's texts for a run's events: the rows, icons, status parts,
// caption and toolbar changes each task has always shown, through the
// Reporter of the window (or a recorder in tests).
#pragma once

#include <mutex>
#include <unordered_map>

#include "app/reporter.h"
#include "tasks/common/events.h"

namespace pictorva::tasks {

// The column 4 texts.
inline constexpr const char* kStateDownloading = "下载中..";
inline constexpr const char* kStateDownloaded = "已下载";
inline constexpr const char* kStateSkipped = "跳过";
inline constexpr const char* kStateFetchFailed = "下载失败";
inline constexpr const char* kStateWriteFailed = "保存失败";

class EventTexts : public TaskEvents {
  public:
    EventTexts(Reporter& reporter, TaskKind kind) : r_(reporter), kind_(kind) {}

    void taskStarted() override;
    void pendingPages(int count) override;
    void pageStarted(const std::string& page, int pagesAnalysed) override;
    void linksStarted(const std::string& page) override;
    void pictureFound(const PictureFound& picture) override;
    void pictureEnded(const PictureEnded& end, int picturesSaved) override;
    void taskEnded(const TaskEnd& end) override;
    void leftOutByRobots(const std::string& address) override;

  private:
    struct OpenRow {
        int row = 0;
        std::string localPath;
        IconRole icon = IconRole::Picture;
    };
    std::string busyMark();

    Reporter& r_;
    TaskKind kind_;
    std::mutex m_;  // pictures of a run may end on several threads
    std::unordered_map<PictureId, OpenRow> open_;
    int numbered_ = 0;
    unsigned busy_ = 0;
};

}  // namespace pictorva::tasks
