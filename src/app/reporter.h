// The one interface through which the engines report: the results list, the
// status bar, the caption and the toolbar. The main window implements it (and
// carries every request to the user-interface thread); tests use a recorder.
#pragma once

#include <cstdint>
#include <string>

#include "app/picture.h"
#include "app/startup.h"

namespace pictorva {

// The results list's columns, and the cell past them that no column shows
// (the row's tooltip: a failed picture's reason).
namespace column {
enum Column : int { Number, Address, LocalName, Size, State, FullPath, Note };
inline constexpr int kShown = Note;
}  // namespace column

// How far a row's picture has come: found and queued, its transfer under
// way, or ended (its record says how).
enum class RowStage : std::uint8_t { Waiting, Loading, Ended };
// Whose row it is: a picture of a page, or a result of the image search,
// which has always looked different.
enum class RowLook : std::uint8_t { Picture, SearchResult };

// A row of the results list: a picture's record and its progress. The
// front ends make every text and icon of it.
struct ListRow {
    PictureRecord record;  // id 0: a row that never changes once shown
    int number = 0;        // the row's number in its run, from 1
    RowStage stage = RowStage::Waiting;
    RowLook look = RowLook::Picture;
    long long received = -1;  // while loading; -1 before any progress
    long long total = 0;      // the announced size while loading, 0 unknown
};

// The status bar's parts.
namespace status {
enum Part : int { Activity = 1, Saved = 2, Pages = 3, Pending = 4 };
}  // namespace status

enum class IconRole { Row, PageLink, SearchLink, Jpg, Gif, Picture };

enum class ToolButton {
    NewWholeSite,
    NewSinglePage,
    NewImageSearch,
    Pause,
    Continue,
    OpenFolder,
    Exit
};

class Reporter {
  public:
    virtual ~Reporter() = default;

    virtual void clearRows() = 0;
    // Adds the row, or replaces the run's row of the same record id.
    virtual void showRow(const ListRow& row) = 0;
    // The next run fetches the failed rows' pictures again: its rows of the
    // same addresses replace them in place, the other rows stay.
    virtual void retryRows() {}
    // The run's pages as the whole task's progress counts them: those whose
    // links were taken and those still waiting (a walk's queue).
    virtual void pageProgress(int /*done*/, int /*waiting*/) {}
    virtual void setStatus(int part, const std::string& text) = 0;

    virtual void setButtonEnabled(ToolButton button, bool enabled) = 0;
    virtual void setButtonVisible(ToolButton button, bool visible) = 0;
    virtual void setCaption(const std::string& text) = 0;
    // The menu's two new-task items (the task windows disable them for good).
    virtual void setNewTaskMenuEnabled(bool enabled) = 0;
    // A pause has let every transfer under way end: the run is held now.
    virtual void transfersPaused() {}
    // A run has started with its pictures going to saveFolder (what the
    // open-folder commands show), and one has ended, after its last report.
    virtual void runStarted(const std::string& /*saveFolder*/) {}
    virtual void runEnded() {}
    // Whether a task is under way, for a start that must not run over it.
    virtual bool taskRunning() { return workerRunning(); }
};

}  // namespace pictorva
