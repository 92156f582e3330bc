// The Reporter of the command line: finished rows as tab-separated lines on
// standard output, the status bar on standard error (one self-rewriting line
// on a terminal, plain lines otherwise).
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/reporter.h"
#include "tasks/common/events.h"

namespace pictorva::cli {

// A row's texts, one per column of the window's list.
using RowCells = std::array<std::string, column::kShown>;

struct RowTally {
    int rows = 0;
    int failed = 0;   // "下载失败", "保存失败", "Failed"
    int skipped = 0;  // every skip, with or without a row
    int skippedOnDisk = 0;
    int skippedSizeWindow = 0;
    int skippedRobots = 0;
};

class TerminalReporter : public Reporter {
  public:
    // statusOnTerminal: stderr is a terminal, so the status is one line
    // rewritten in place; quiet: nothing but errors on stderr.
    TerminalReporter(std::FILE* out, std::FILE* err, bool statusOnTerminal, bool quiet);

    void clearRows() override;
    void showRow(const ListRow& row) override;
    void setStatus(int part, const std::string& text) override;
    void setButtonEnabled(ToolButton, bool) override {}
    void setButtonVisible(ToolButton, bool) override {}
    void setCaption(const std::string&) override {}
    void setNewTaskMenuEnabled(bool) override {}

    // Called once, from the writing thread, when standard output has lost
    // its reader; rows are not written after that.
    void onOutputClosed(std::function<void()> callback);

    // A finished picture row: printed at once and counted by its state.
    // With JSON Lines on, a row is one JSON object instead (reason and size in
    // bytes beside the cells' values).
    // counted: a skip already counted by countSkip (a file on disk).
    void printRow(const RowCells& cells, tasks::PictureState state, const std::string& reason = {},
                  long long bytes = 0, bool counted = false);
    void setJsonLines(bool on) { json_ = on; }
    static std::string jsonLine(const RowCells& cells, tasks::PictureState state,
                                const std::string& reason, long long bytes);

    // Something left out, counted as a skip by its reason.
    enum class Skip { OnDisk, Robots };
    void countSkip(Skip reason);
    // Redraws the status line when a throttled change is still not shown.
    void tick();

    // A line of its own on standard output, its fields made printable as the
    // rows' cells are; false once standard output has no reader.
    bool fieldsLine(const std::string& a, const std::string& b);

    // A line of -v on standard error, as it is, the status line cleared first.
    void traceLine(const std::string& line);
    // A message that --quiet keeps; the status line is cleared first.
    void error(const std::string& message);
    // A closing line; the status line is taken away for good.
    void finish(const std::string& summaryLine);
    RowTally tally();
    std::string status(int part);

    // One line of a row: the six cells, each escaped ("\\", "\t", "\n",
    // "\xNN" for other control bytes), so a row names the real file.
    static std::string rowLine(const RowCells& cells);

  private:
    void drawStatusLocked(bool force);
    void flushSometimesLocked();
    void clearStatusLineLocked();
    void writeOutLocked(const std::string& text);
    void flushOutLocked();
    void checkOutLocked(bool ok);

    std::mutex m_;
    std::FILE* out_;
    std::FILE* err_;
    bool onTerminal_;
    bool quiet_;
    std::array<std::string, status::Pending + 1> status_;
    RowTally tally_;
    bool lineShown_ = false;
    bool drawPending_ = false;
    bool json_ = false;
    bool outClosed_ = false;
    std::function<void()> outClosedCallback_;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace pictorva::cli
