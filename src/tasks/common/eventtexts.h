// A run's events for the main window: the rows as records with their
// progress, and the status parts, caption and toolbar changes each task has
// always shown, through the Reporter of the window (or a recorder in tests),
// in the program's language.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/reporter.h"
#include "tasks/common/events.h"

namespace pictorva::tasks {

// The state column's texts in Chinese. The window shows them translated
// (stateShown); the command line's rows keep them as they are, since
// scripts read them.
inline constexpr const char* kStateWaiting = QT_TRANSLATE_NOOP("EventTexts", "等待中");
inline constexpr const char* kStateDownloading = QT_TRANSLATE_NOOP("EventTexts", "下载中..");
inline constexpr const char* kStateDownloaded = QT_TRANSLATE_NOOP("EventTexts", "已下载");
inline constexpr const char* kStateSkipped = QT_TRANSLATE_NOOP("EventTexts", "跳过");
inline constexpr const char* kStateFetchFailed = QT_TRANSLATE_NOOP("EventTexts", "下载失败");
inline constexpr const char* kStateWriteFailed = QT_TRANSLATE_NOOP("EventTexts", "保存失败");
inline constexpr const char* kStateStopped = QT_TRANSLATE_NOOP("EventTexts", "已停止");
// The image search's states as data, in English in every language.
inline constexpr const char* kSearchStateSaved = "OK";
inline constexpr const char* kSearchStateFailed = "Failed";
// The image search's states as the window shows them.
inline constexpr const char* kSearchShownLoading = QT_TRANSLATE_NOOP("EventTexts", "正在下载");
inline constexpr const char* kSearchShownSaved = QT_TRANSLATE_NOOP("EventTexts", "完成");
inline constexpr const char* kSearchShownFailed = QT_TRANSLATE_NOOP("EventTexts", "失败");

// The state text of an ended picture, untranslated: the command line's
// rows keep it so, since scripts read them.
const char* stateSource(TaskKind kind, PictureState state);
// A text as the window shows it, in the program's language.
std::string stateShown(const char* source);

// The state cell of a row, untranslated: what the window shows translated.
// A picture a stop cut off has a state of its own, and one not yet started
// waits; the image search's rows are read by people too, so they are
// Chinese at the source as every other text of the window.
const char* rowStateSource(const ListRow& row);

// What a run left out, in the program's language, "" when nothing: the
// pictures of kinds not chosen ("12 left out by kind: 9 png, 3 gif"), the
// families of endless pages, and both joined for an end's text.
std::string leftOutByKindText(const TaskEnd& end);
std::string endlessFamiliesText(const TaskEnd& end);
std::string endNotes(const TaskEnd& end);

class EventTexts : public TaskEvents {
  public:
    using Clock = std::chrono::steady_clock;

    EventTexts(Reporter& reporter, TaskKind kind) : r_(reporter), kind_(kind) {}

    void taskStarted() override;
    void pendingPages(int count) override;
    void pagesListed(int count) override { pagesListed_ = count; }
    void pageStarted(const std::string& page, int pagesAnalysed) override;
    void linksStarted(const std::string& page) override;
    void pictureFound(const PictureFound& picture) override;
    void pictureStarted(PictureId id) override;
    void pictureProgress(PictureId id, long long received, long long total) override;
    void pictureEnded(const PictureEnded& end, int picturesSaved) override;
    void taskEnded(const TaskEnd& end) override;
    void leftOutByRobots(const std::string& address) override;
    void pictureSkipped(const std::string& address, const std::string& localPath,
                        SkipReason reason) override;
    void endlessPagesLeft(const std::string& page) override;
    // Held, nothing arrives: the speed goes until bytes come again.
    void transfersPaused() override;

    // The progress of a picture at a given time (tests drive the clock).
    void pictureProgressAt(PictureId id, long long received, long long total,
                           Clock::time_point now);

    // A loading picture's size cell: whole kilobytes so far, and the percent
    // when the total is known ("12 KB 35%").
    static std::string progressText(long long received, long long total);
    // Bytes per second as the status bar's field 2 shows it ("850 KB/s", "1.5 MB/s").
    static std::string speedText(double bytesPerSecond);

  private:
    struct OpenRow {
        ListRow row;
        std::string name;
        long long counted = 0;      // bytes already in the speed
        Clock::time_point shown{};  // when the row's progress was last shown
    };
    std::string busyMark();
    void showSavedAndSpeed();

    Reporter& r_;
    TaskKind kind_;
    std::mutex m_;  // pictures of a run may end on several threads
    std::unordered_map<PictureId, OpenRow> open_;
    int numbered_ = 0;
    int pagesDone_ = 0;
    int pagesWaiting_ = 0;
    int pagesListed_ = 0;  // the single-page task's list, 0 for the others
    unsigned busy_ = 0;
    // The status bar's field 2: the saved count, and the speed once bytes have been seen
    // arriving (the command line reports no progress, so never shows one).
    std::string saved_;
    std::string speed_;
    long long windowBytes_ = 0;
    Clock::time_point windowStart_{};
};

}  // namespace pictorva::tasks
