// The main window's texts for a run's events: the rows, icons, status parts,
// caption and toolbar changes each task has always shown, through the
// Reporter of the window (or a recorder in tests), in the program's language.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/reporter.h"
#include "tasks/common/events.h"

namespace pictorva::tasks {

// The column 4 texts in Chinese. The window shows them translated
// (stateShown); the command line's rows keep them as they are, since
// scripts read them.
inline constexpr const char* kStateDownloading = QT_TRANSLATE_NOOP("EventTexts", "下载中..");
inline constexpr const char* kStateDownloaded = QT_TRANSLATE_NOOP("EventTexts", "已下载");
inline constexpr const char* kStateSkipped = QT_TRANSLATE_NOOP("EventTexts", "跳过");
inline constexpr const char* kStateFetchFailed = QT_TRANSLATE_NOOP("EventTexts", "下载失败");
inline constexpr const char* kStateWriteFailed = QT_TRANSLATE_NOOP("EventTexts", "保存失败");
// The image search's states, in English in every language.
inline constexpr const char* kSearchStateLoading = QT_TRANSLATE_NOOP("EventTexts", "Loading");
inline constexpr const char* kSearchStateSaved = QT_TRANSLATE_NOOP("EventTexts", "OK");
inline constexpr const char* kSearchStateFailed = QT_TRANSLATE_NOOP("EventTexts", "Failed");

// The state text of an ended picture, untranslated (the command line's
// rows keep it so); the window shows it through stateShown.
const char* stateSource(TaskKind kind, PictureState state);
// A state text as the window shows it, in the program's language.
std::string stateShown(const char* source);

// What a run left out, in the program's language, "" when nothing: the
// pictures of kinds not chosen ("12 left out by kind: 9 png, 3 gif"), the
// families of endless pages, and both joined for an end's text.
std::string leftOutByKindText(const TaskEnd& end);
std::string endlessFamiliesText(const TaskEnd& end);
std::string endNotes(const TaskEnd& end);

// The cell no column shows: the results list shows it as the row's tooltip.
inline constexpr int kRowNoteColumn = column::Note;

class EventTexts : public TaskEvents {
  public:
    using Clock = std::chrono::steady_clock;

    EventTexts(Reporter& reporter, TaskKind kind) : r_(reporter), kind_(kind) {}

    void taskStarted() override;
    void pendingPages(int count) override;
    void pageStarted(const std::string& page, int pagesAnalysed) override;
    void linksStarted(const std::string& page) override;
    void pictureFound(const PictureFound& picture) override;
    void pictureStarted(PictureId id) override;
    void pictureProgress(PictureId id, long long received, long long total) override;
    void pictureEnded(const PictureEnded& end, int picturesSaved) override;
    void taskEnded(const TaskEnd& end) override;
    void leftOutByRobots(const std::string& address) override;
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
        int row = 0;
        PictureRecord record;
        std::string localPath;
        std::string name;
        IconRole icon = IconRole::Picture;
        long long received = 0;
        bool started = false;
        Clock::time_point shown{};  // when the size cell last changed
    };
    std::string busyMark();
    void showSavedAndSpeed();

    Reporter& r_;
    TaskKind kind_;
    std::mutex m_;  // pictures of a run may end on several threads
    std::unordered_map<PictureId, OpenRow> open_;
    int numbered_ = 0;
    unsigned busy_ = 0;
    // The status bar's field 2: the saved count, and the speed once bytes have been seen
    // arriving (the command line reports no progress, so never shows one).
    std::string saved_;
    std::string speed_;
    long long windowBytes_ = 0;
    Clock::time_point windowStart_{};
};

}  // namespace pictorva::tasks
