// The command line's side of a run: its rows and tally straight from the
// events, its status line from the same texts the window shows.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cli/terminalreporter.h"
#include "tasks/common/eventtexts.h"

namespace pictorva::cli {

class CliEvents : public tasks::TaskEvents {
  public:
    // Rows are numbered on from rowsBefore: a walk of several sites numbers them all.
    CliEvents(TerminalReporter& out, tasks::TaskKind kind, int rowsBefore = 0)
        : out_(out), texts_(out, kind), kind_(kind), numbered_(rowsBefore) {}
    int rowsNumbered() {
        std::lock_guard lock(m_);
        return numbered_;
    }

    void taskStarted() override { texts_.taskStarted(); }
    void pendingPages(int count) override { texts_.pendingPages(count); }
    void pageStarted(const std::string& page, int n) override { texts_.pageStarted(page, n); }
    void linksStarted(const std::string& page) override { texts_.linksStarted(page); }
    void pictureFound(const tasks::PictureFound& p) override;
    void pictureStarted(tasks::PictureId id) override { texts_.pictureStarted(id); }
    void pictureEnded(const tasks::PictureEnded& e, int picturesSaved) override;
    void taskEnded(const tasks::TaskEnd& e) override { texts_.taskEnded(e); }
    void leftOutByRobots(const std::string& address) override {
        texts_.leftOutByRobots(address);
        out_.countSkip(TerminalReporter::Skip::Robots);
        trace("robots.txt disallows " + address);
    }
    void endlessPagesLeft(const std::string& page) override {
        texts_.endlessPagesLeft(page);
        trace("endless pages: no more links like " + page + " are followed");
    }
    // -v and --log: the run's decisions go with its requests.
    void setTrace(std::shared_ptr<const std::function<void(const std::string&)>> trace) {
        trace_ = std::move(trace);
    }
    // A file on disk already: a row of its own, so the rows are the walk's manifest.
    void pictureSkipped(const std::string& address, const std::string& localPath,
                        tasks::SkipReason reason) override;
    void pictureProgress(tasks::PictureId, long long, long long) override { out_.tick(); }
    // A line as pages --urls prints it; a closed output stops the run through the reporter.
    void pictureListed(const std::string& page, const std::string& address) override {
        out_.fieldsLine(page, address);
    }

  private:
    void trace(const std::string& line) const {
        if (trace_ && *trace_) (*trace_)(line);
    }
    std::shared_ptr<const std::function<void(const std::string&)>> trace_;
    TerminalReporter& out_;
    tasks::EventTexts texts_;
    tasks::TaskKind kind_;
    // A row's texts, made from its picture's record when it is printed.
    RowCells cellsOf(int number, const PictureRecord& record) const;

    // Prints the rows that ended, up to the first still under way.
    void printEnded();

    struct Row {
        PictureRecord record;
        bool onDisk = false;  // skipped without a request: its file is there
    };
    std::mutex m_;
    // Rows by their number: printed in the order pictures were found, each
    // once every row before it has ended.
    std::map<int, Row> rows_;
    std::unordered_map<tasks::PictureId, int> numberOf_;
    int numbered_ = 0;
};

}  // namespace pictorva::cli
