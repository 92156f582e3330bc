#include "cli/terminalreporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "tasks/common/picturestep.h"
#include "text/text.h"

namespace pictorva::cli {
namespace {

// Columns a UTF-8 text takes on a terminal, roughly: East Asian characters
// count two, which is what our status texts hold.
std::string fitToColumns(const std::string& s, int columns) {
    int used = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > s.size()) len = 1;
        const int width = c < 0x80 ? 1 : len >= 3 ? 2 : 1;
        if (used + width > columns) break;
        used += width;
        i += len;
    }
    return s.substr(0, i);
}

int terminalColumns(std::FILE* f) {
    winsize ws{};
    if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Addresses and names come from web pages: control characters (C0, DEL and
// the C1 range in UTF-8) would reach the terminal as escape sequences, and
// tabs or line breaks would split a row. Each becomes one space.
std::string printable(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            out += ' ';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

TerminalReporter::TerminalReporter(std::FILE* out, std::FILE* err, bool statusOnTerminal,
                                   bool quiet)
    : out_(out), err_(err), onTerminal_(statusOnTerminal), quiet_(quiet) {
    // Into a file or pipe, a write per status line would cost a walk more
    // than its store calls; lines are buffered and flushed now and then.
    if (!onTerminal_) std::setvbuf(err_, nullptr, _IOFBF, 1 << 16);
}

void TerminalReporter::onOutputClosed(std::function<void()> callback) {
    std::lock_guard lock(m_);
    outClosedCallback_ = std::move(callback);
}

void TerminalReporter::checkOutLocked(bool ok) {
    if (ok || outClosed_ || errno != EPIPE) return;
    outClosed_ = true;
    if (outClosedCallback_) outClosedCallback_();
}

void TerminalReporter::writeOutLocked(const std::string& text) {
    if (outClosed_) return;
    checkOutLocked(std::fwrite(text.data(), 1, text.size(), out_) == text.size());
}

void TerminalReporter::flushOutLocked() {
    if (outClosed_) return;
    checkOutLocked(std::fflush(out_) == 0);
}

void TerminalReporter::flushSometimesLocked() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ < kRedrawEvery) return;
    lastFlush_ = now;
    flushOutLocked();
    std::fflush(err_);
}

bool TerminalReporter::fieldsLine(const std::string& a, const std::string& b) {
    std::lock_guard lock(m_);
    writeOutLocked(printable(a) + "\t" + printable(b) + "\n");
    flushSometimesLocked();
    return !outClosed_;
}

std::string TerminalReporter::rowLine(const RowCells& cells) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c) line += '\t';
        const std::string& s = cells[c];
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto u = static_cast<unsigned char>(s[i]);
            const bool c1 = u == 0xC2 && i + 1 < s.size() &&
                            static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(s[i + 1]) <= 0x9F;
            // A byte that is no UTF-8 character is written out too, so the
            // row stays UTF-8.
            const bool broken = u >= 0x80 && text::charLength(s, i) == 1;
            if (u == '\\') {
                line += "\\\\";
            } else if (u == '\t') {
                line += "\\t";
            } else if (u == '\n') {
                line += "\\n";
            } else if (u < 0x20 || u == 0x7F || c1 || broken) {
                // C1 controls are two bytes in UTF-8: both are written out.
                for (int k = 0; k < (c1 ? 2 : 1); ++k) {
                    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
                    line += "\\x";
                    line += kHex[b >> 4];
                    line += kHex[b & 15];
                }
                if (c1) ++i;
            } else {
                const std::size_t n = text::charLength(s, i);
                line.append(s, i, n);
                i += n - 1;
            }
        }
    }
    return line;
}

// Rows come from the run's events (printRow); the window's rows that the
// status texts bring along are not needed here.
void TerminalReporter::clearRows() {}

void TerminalReporter::showRow(const ListRow&) {}

void TerminalReporter::countSkip(Skip reason) {
    std::lock_guard lock(m_);
    ++tally_.skipped;
    ++(reason == Skip::OnDisk ? tally_.skippedOnDisk : tally_.skippedRobots);
}

void TerminalReporter::tick() {
    std::lock_guard lock(m_);
    if (drawPending_) drawStatusLocked(false);
}

namespace {

// A byte that is no UTF-8 character becomes "\udcNN", the lone surrogate
// by which Python's file names carry such bytes (PEP 383), so the line stays
// UTF-8 and a reader's os.fsencode gives the name's bytes back.
void appendJsonString(std::string& out, const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const char ch = s[i];
        const auto u = static_cast<unsigned char>(ch);
        const std::size_t n = text::charLength(s, i);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else if (u >= 0x80 && n == 1) {
            out += "\\udc";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    out += '"';
}

}  // namespace

std::string TerminalReporter::jsonLine(const RowCells& cells, tasks::PictureState state,
                                       const std::string& reason, long long bytes) {
    const std::string& number = cells[column::Number];
    std::string line = "{\"number\":" + (number.empty() ? std::string("0") : number);
    const std::pair<const char*, const std::string*> fields[] = {
        {"address", &cells[column::Address]},
        {"name", &cells[column::LocalName]},
        {"path", &cells[column::FullPath]}};
    for (const auto& [key, value] : fields) {
        line += ",\"";
        line += key;
        line += "\":";
        appendJsonString(line, *value);
    }
    line += ",\"bytes\":" + std::to_string(bytes);
    line += ",\"state\":\"";
    line += stateKey(state);
    line += "\",\"reason\":";
    appendJsonString(line, reason);
    line += "}";
    return line;
}

void TerminalReporter::printRow(const RowCells& cells, tasks::PictureState state,
                                const std::string& reason, long long bytes, bool counted) {
    std::lock_guard lock(m_);
    ++tally_.rows;
    if (state == tasks::PictureState::Skipped && !counted) {
        ++tally_.skipped;
        ++tally_.skippedSizeWindow;
    }
    if (state == tasks::PictureState::Failed || state == tasks::PictureState::SaveFailed)
        ++tally_.failed;
    const std::string line =
        (json_ ? jsonLine(cells, state, reason, bytes) : rowLine(cells)) + "\n";
    // The status line shares the terminal with the rows: take it away first.
    if (lineShown_) clearStatusLineLocked();
    writeOutLocked(line);
    // A reader at the other end of a pipe (`| while read`, `| tee`) takes
    // each row as it ends, however slowly the run goes on.
    flushOutLocked();
    if (onTerminal_) {
        drawStatusLocked(false);
    } else {
        flushSometimesLocked();
    }
}

void TerminalReporter::setStatus(int part, const std::string& text) {
    if (part < 0 || part > status::Pending) return;
    std::lock_guard lock(m_);
    status_[part] = printable(text);
    if (quiet_) return;
    if (onTerminal_) {
        drawStatusLocked(false);
    } else if (part == status::Activity) {
        std::string line = status_[status::Activity];
        for (int p = status::Saved; p <= status::Pending; ++p)
            if (!status_[p].empty()) line += "  " + status_[p];
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), err_);
        flushSometimesLocked();
    }
}

void TerminalReporter::drawStatusLocked(bool force) {
    if (quiet_ || !onTerminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && lineShown_ && now - lastDraw_ < kRedrawEvery) {
        drawPending_ = true;
        return;
    }
    drawPending_ = false;
    lastDraw_ = now;
    std::string line;
    for (int p = status::Activity; p <= status::Pending; ++p) {
        if (status_[p].empty()) continue;
        if (!line.empty()) line += " | ";
        line += status_[p];
    }
    // One column spare, so the cursor never wraps to the next line.
    line = "\r" + fitToColumns(line, terminalColumns(err_) - 1) + "\x1b[K";
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
    lineShown_ = true;
}

void TerminalReporter::clearStatusLineLocked() {
    std::fputs("\r\x1b[K", err_);
    std::fflush(err_);
    lineShown_ = false;
}

void TerminalReporter::traceLine(const std::string& line) {
    std::lock_guard lock(m_);
    if (lineShown_) clearStatusLineLocked();
    const std::string shown = printable(line) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), err_);
    if (onTerminal_) {
        std::fflush(err_);
        drawStatusLocked(true);
    } else {
        flushSometimesLocked();
    }
}

void TerminalReporter::error(const std::string& message) {
    std::lock_guard lock(m_);
    if (lineShown_) clearStatusLineLocked();
    flushOutLocked();
    std::fprintf(err_, "pictorva-cli: %s\n", message.c_str());
    std::fflush(err_);
}

void TerminalReporter::finish(const std::string& summaryLine) {
    std::lock_guard lock(m_);
    flushOutLocked();
    if (lineShown_) clearStatusLineLocked();
    if (!quiet_) {
        // The last activity on a terminal would otherwise go with the line.
        if (onTerminal_ && !status_[status::Activity].empty())
            std::fprintf(err_, "%s\n", status_[status::Activity].c_str());
        if (!summaryLine.empty()) std::fprintf(err_, "%s\n", summaryLine.c_str());
    }
    onTerminal_ = false;
    std::fflush(err_);
}

RowTally TerminalReporter::tally() {
    std::lock_guard lock(m_);
    return tally_;
}

std::string TerminalReporter::status(int part) {
    std::lock_guard lock(m_);
    return part >= 0 && part <= status::Pending ? status_[part] : std::string();
}

}  // namespace pictorva::cli
