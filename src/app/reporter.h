// The one interface through which the engines report: the results list, the
// status bar, the caption and the toolbar. The main window implements it (and
// carries every request to the user-interface thread); tests use a recorder.
#pragma once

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
    virtual int listRowCount() = 0;
    virtual void appendRow() = 0;
    virtual void setCell(int row, int column, const std::string& text) = 0;
    virtual void setCellIcon(int row, int column, IconRole icon) = 0;
    virtual void revealRow(int row) = 0;
    virtual void selectRow(int row) = 0;
    virtual void setStatus(int part, const std::string& text) = 0;
    // The picture a row shows, as it is now: what the list's commands (the
    // viewer, open, the retry) act on.
    virtual void setRowRecord(int /*row*/, const PictureRecord& /*record*/) {}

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
