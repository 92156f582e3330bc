// pictorva-cli: the three tasks without a window, on the same folders,
// databases and engines as the window program.
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/appvalues.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "cli/events.h"
#include "cli/options.h"
#include "cli/terminalreporter.h"
#include "links/links.h"
#include "links/url.h"
#include "links/userinfo.h"
#include "store/store.h"
#include "tasks/common/eventtexts.h"
#include "tasks/common/pagepictures.h"
#include "tasks/common/savefile.h"
#include "tasks/common/stylesheets.h"
#include "tasks/imagesearch/imagesearch.h"
#include "tasks/registry/tasks.h"
#include "tasks/singlepage/batch.h"
#include "tasks/singlepage/singlepage.h"
#include "tasks/wholesite/crawl.h"
#include "tasks/wholesite/start.h"
#include "text/text.h"

namespace cli = pictorva::cli;

namespace {

// The first SIGINT or SIGTERM received, or SIGPIPE once standard output
// was closed by its reader.
std::atomic<int> g_signal{0};
// While the program waits for the resume answer or for addresses on standard
// input nothing has been started, so a signal then simply ends it.
std::atomic<bool> g_waitingForInput{false};
std::atomic<bool> g_shuttingDown{false};
// While the password is read the terminal does not echo; an end by a signal
// gives the echo back first.
std::atomic<bool> g_echoOff{false};
int g_ttyFd = -1;
termios g_savedTerminal{};

// Signals are blocked in every thread and taken by this one with sigwait, so
// the stop request runs as ordinary code rather than inside a handler.
void watchSignals(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGUSR1) {
            if (g_shuttingDown) return;
            continue;
        }
        int expected = 0;
        if (!g_signal.compare_exchange_strong(expected, sig) || g_waitingForInput) {
            // A second Ctrl-C, or one during the question: do not wait.
            if (g_echoOff) ::tcsetattr(g_ttyFd, TCSANOW, &g_savedTerminal);
            std::fputs("\n", stderr);
            _exit(cli::kExitSignalBase + sig);
        }
        pictorva::stopControlledRun();
    }
}

// From here until endWaiting a signal ends the program at once. False when
// one came first: the watcher has only asked for a stop, and the caller then
// must not wait. Both sides write their flag before reading the other's.
bool beginWaiting() {
    g_waitingForInput = true;
    if (g_signal == 0) return true;
    g_waitingForInput = false;
    return false;
}

void endWaiting() {
    g_waitingForInput = false;
}

// Where -v and --log lines go, for every request of the run; null when
// neither was asked for.
std::shared_ptr<const std::function<void(const std::string&)>> g_trace;

// The settings file's network choice with the command line's options over it.
pictorva::tasks::NetworkChoice networkOf(const cli::Options& o) {
    pictorva::tasks::NetworkChoice c = pictorva::tasks::networkFromSettings();
    if (!o.userAgent.empty()) c.userAgent = o.userAgent;
    if (o.noReferer) c.sendReferer = false;
    c.pageReferer = o.referer;
    if (!o.cookieFile.empty()) c.cookieFile = o.cookieFile;
    c.headers = o.headers;
    if (!o.proxy.empty()) c.proxy = o.proxy;
    c.proxyFromEnv = o.proxyFromEnv;
    if (o.retries >= 0) c.retries = o.retries;
    if (o.ignoreRobots) c.obeyRobots = false;
    if (o.noCss) c.styleSheets = false;
    if (o.jobs > 0) c.jobs = o.jobs;
    if (o.waitSeconds >= 0) c.waitSeconds = o.waitSeconds;
    if (o.streams > 0) c.streams = o.streams;
    if (!o.caCertificate.empty()) c.caCertificate = o.caCertificate;
    if (o.noCheckCertificate) c.checkCertificate = false;
    if (o.retryConnRefused) c.retryRefused = true;
    if (o.timeoutSeconds > 0) c.timeoutSeconds = o.timeoutSeconds;
    if (o.limitRate >= 0) c.limitRate = o.limitRate;
    c.user = o.user;
    c.password = o.password;
    c.trace = g_trace;
    return c;
}

// Said on every run that checks no certificate, --quiet or not.
void warnIfUnchecked(const pictorva::net::RequestOptions& net, cli::TerminalReporter& reporter) {
    if (!net.checkCertificate) reporter.error(pictorva::tasks::uncheckedCertificatesWarning());
}

// -v lines on standard error (the status line taken away first), --log
// lines in their file; whole lines, from any thread.
class TraceWriter {
  public:
    TraceWriter(cli::TerminalReporter& reporter, bool verbose, std::FILE* log)
        : reporter_(reporter), verbose_(verbose), log_(log) {}
    void operator()(const std::string& line) {
        if (verbose_) reporter_.traceLine(line);
        if (log_ == nullptr) return;
        std::lock_guard lock(m_);
        std::fprintf(log_, "%s\n", line.c_str());
        std::fflush(log_);
    }

  private:
    cli::TerminalReporter& reporter_;
    bool verbose_;
    std::FILE* log_;
    std::mutex m_;
};

// --ask-password: one line from the terminal, not echoed. False when there
// is no terminal to ask.
bool askPassword(std::string& password) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (!isTerminal || !beginWaiting()) {
        ::close(fd);
        return false;
    }
    g_ttyFd = fd;
    g_savedTerminal = saved;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    g_echoOff = true;
    // No echo before the prompt shows: what is typed at once stays unseen.
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    const std::string prompt = pictorva::uiText("Cli", "密码: ");
    (void)!::write(fd, prompt.data(), prompt.size());
    password.clear();
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r') password += c;
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    g_echoOff = false;
    endWaiting();
    (void)!::write(fd, "\n", 1);
    ::close(fd);
    return true;
}

// What the summary counts of the run.
struct RunCounts {
    int pagesAnalysed = 0;
    int picturesSaved = 0;
    int rows = 0;  // rows numbered so far
    std::string saveFolder;
    std::string notes;  // what the run left out, "" when nothing
};

// Runs the task its start has just made, on this thread; Ctrl-C and SIGTERM
// reach the run as its stop, one that came during the start too.
pictorva::tasks::TaskEnd runHere(pictorva::tasks::TaskRun& run, cli::TerminalReporter& reporter,
                                 RunCounts& counts) {
    warnIfUnchecked(run.net, reporter);
    pictorva::setControlledRun(&run.state);
    if (g_signal) pictorva::requestStop(run.state);
    cli::CliEvents events(reporter, run.kind, counts.rows);
    events.setTrace(g_trace);
    const pictorva::tasks::TaskEnd end = pictorva::tasks::runTask(run, events);
    counts.rows = events.rowsNumbered();
    pictorva::setControlledRun(nullptr);
    // A walk of several sites counts them all.
    counts.pagesAnalysed += run.state.pagesAnalysed.load();
    counts.picturesSaved += run.state.picturesSaved.load();
    counts.saveFolder = run.settings.saveFolder;
    counts.notes = pictorva::tasks::endNotes(end);
    return end;
}

// The exit code of a task that ran to its end: whether any page could be
// read, and whether every picture was saved or skipped.
int completedCode(const pictorva::tasks::TaskEnd& end, cli::TerminalReporter& reporter) {
    if (end.pagesRead == 0 && end.pagesFailed > 0) {
        reporter.error(end.failedPage + ": " + pictorva::tasks::reasonShown(end.failedReason));
        return cli::kExitNothingRead;
    }
    return reporter.tally().failed > 0 ? cli::kExitSomeFailed : cli::kExitDone;
}

bool otherScheme(const std::string& address) {
    return pictorva::links::hasOtherScheme(address);
}

int refuseScheme(const std::string& address, cli::TerminalReporter& reporter) {
    // The task windows' text, so both front ends say the same.
    reporter.error(address + ": " +
                   pictorva::tasks::checkMessage(pictorva::tasks::RequestCheck::BadScheme));
    return cli::kExitUsage;
}

// The save folder refused picture after picture: the run stopped itself.
int saveFailing(const pictorva::tasks::TaskEnd& end, const RunCounts& counts,
                cli::TerminalReporter& reporter) {
    reporter.error(pictorva::fillIn(pictorva::uiText("Cli", "%1: 图片无法保存,已停止: %2"),
                                    {counts.saveFolder, end.reason}));
    return cli::kExitStopped;
}

// A start that could not be made (a cookie file that cannot be read).
int startFailed(const std::string& reason, cli::TerminalReporter& reporter) {
    reporter.error(reason);
    return cli::kExitUsage;
}

std::string absoluteFolder(const std::string& folder) {
    if (folder.empty() || folder[0] == '/') return folder;
    std::vector<char> buf(4096);
    if (!::getcwd(buf.data(), buf.size())) return folder;
    std::string cwd(buf.data());
    if (folder == ".") return cwd + "/";
    return cwd + "/" + (folder.rfind("./", 0) == 0 ? folder.substr(2) : folder);
}

// A folder as the tasks keep it: ending with "/".
std::string folderText(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The question is asked in either language; so is the answer.
bool yesAnswer(const std::string& line) {
    const std::string a = pictorva::text::asciiLower(trimmed(line));
    return a.empty() || a == "y" || a == "yes" || a == "是";
}

int endCode(bool stopped) {
    if (!stopped) return cli::kExitDone;
    return cli::kExitSignalBase + (g_signal ? g_signal.load() : SIGINT);
}

// The exit code of a single-page task or an image search by its end.
int endedCode(const pictorva::tasks::TaskEnd& end, const RunCounts& counts,
              cli::TerminalReporter& reporter) {
    switch (end.kind) {
        case pictorva::tasks::EndKind::Completed:
            return completedCode(end, reporter);
        case pictorva::tasks::EndKind::StartFailed:
            return startFailed(end.reason, reporter);
        case pictorva::tasks::EndKind::SaveFailing:
            return saveFailing(end, counts, reporter);
        case pictorva::tasks::EndKind::QueueUnwritable:
        case pictorva::tasks::EndKind::Stopped:
            break;
    }
    return endCode(true);
}

// The kinds and the size window, as the task windows' boxes give them.
void fillChoice(const cli::Options& o, pictorva::tasks::PictureChoice& c) {
    c.wantedKinds = o.kinds;
    c.sizeLimitOn = o.sizeLimitOn;
    c.minSizeText = o.minSizeText;
    c.maxSizeText = o.maxSizeText;
}

// The question whether to resume the site's earlier walk. It needs someone
// who sees it: with standard error in a file it would wait unseen, and
// keeping the queue is the answer then, as it is to a stop before it.
bool askResume() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) return true;
    if (!beginWaiting()) return true;
    std::fputs(pictorva::uiText("Cli", "此站点之前遍历过，是否续传? [Y/n] ").c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    const bool answered = static_cast<bool>(std::getline(std::cin, line));
    endWaiting();
    return !answered || yesAnswer(line);
}

// The address's user-info taken off, as the credentials unless some were
// given already, so no name, row or queue keeps it.
void takeCredentials(std::string& address, std::string& user, std::string& password) {
    pictorva::links::UserInfo info;
    address = pictorva::links::withoutUserInfo(address, &info);
    if (!user.empty() || !info.present) return;
    user = info.user;
    if (password.empty()) password = info.password;
}

// The settings file's walk scope with the command line's options over it.
pictorva::tasks::WalkScope scopeOf(const cli::Options& o) {
    pictorva::tasks::WalkScope w = pictorva::tasks::walkScopeFromSettings();
    if (o.siteDepth != cli::kDepthUnset) w.maxDepth = o.siteDepth;
    if (o.maxPages >= 0) w.maxPages = o.maxPages;
    if (o.noParent) w.noParent = true;
    if (!o.acceptRegex.empty()) w.acceptRegex = o.acceptRegex;
    if (!o.rejectRegex.empty()) w.rejectRegex = o.rejectRegex;
    if (!o.excludeDirectories.empty()) w.excludeDirectories = o.excludeDirectories;
    w.dryRun = o.dryRun;
    return w;
}

// One site's walk: its start addresses share its queue file.
int runSiteWalk(const cli::Options& o, const std::vector<std::string>& urls,
                cli::TerminalReporter& reporter, RunCounts& counts) {
    namespace ws = pictorva::wholesite;
    const std::string& siteUrl = urls.front();
    ws::WholeSiteRequest req;
    req.typedUrl = siteUrl;
    req.moreUrls.assign(urls.begin() + 1, urls.end());
    req.scope = scopeOf(o);
    fillChoice(o, req);
    // The task window's proposal: a folder named after the site.
    req.saveFolder = o.outFolder.empty() ? pictorva::appValues().pictureRoot +
                                               pictorva::links::siteFolderNameOf(siteUrl) + "/"
                                         : absoluteFolder(o.outFolder);

    // The checks come before any question about the site's earlier walk.
    pictorva::TaskSettings checked;
    if (const ws::RequestCheck check = ws::fillWholeSiteSettings(req, checked);
        check != ws::RequestCheck::Ok) {
        reporter.error("site: " + ws::checkMessage(check));
        return cli::kExitUsage;
    }
    // So are the network choices (a cookie or CA file that cannot be read),
    // even for a walk that is complete.
    {
        pictorva::tasks::TaskRun scratch;
        std::string error;
        if (!pictorva::tasks::applyNetwork(scratch, networkOf(o), error)) {
            reporter.error(error);
            return cli::kExitUsage;
        }
    }
    const pictorva::store::QueueSummary before =
        o.dryRun ? pictorva::store::QueueSummary{}
                 : pictorva::store::summariseQueue(ws::queueFileOf(siteUrl));
    bool resume = false;
    if (before.exists && o.resume != cli::ResumeChoice::Restart) {
        // Nothing left to fetch: said so, rather than a silent walk of nothing.
        if (before.complete()) {
            reporter.error(pictorva::fillIn(pictorva::uiText("Cli", "%1 已全部分析"), {siteUrl}));
            return cli::kExitDone;
        }
        resume = o.resume == cli::ResumeChoice::Resume || askResume();
    }
    // A resume into another folder would split the walk's pictures in two.
    if (resume && !before.folder.empty() && before.folder != checked.saveFolder) {
        reporter.error(pictorva::fillIn(
            pictorva::uiText("Cli", "site: 此站点的遍历保存在 %1,续传请用 --out %1"),
            {before.folder}));
        return cli::kExitUsage;
    }
    const pictorva::tasks::StartResult started =
        ws::startCrawl(req, networkOf(o), [resume] { return resume; });
    if (!started.run) {
        if (!started.usage) return startFailed(started.refusal, reporter);
        reporter.error("site: " + started.refusal);
        return cli::kExitUsage;
    }
    pictorva::tasks::TaskRun& run = *started.run;
    const pictorva::tasks::TaskEnd end = runHere(run, reporter, counts);
    switch (end.kind) {
        case pictorva::tasks::EndKind::Completed:
            return completedCode(end, reporter);
        case pictorva::tasks::EndKind::StartFailed:
            // The queue could not be used: the walk stops.
            if (run.state.startError.empty()) return startFailed(end.reason, reporter);
            [[fallthrough]];
        case pictorva::tasks::EndKind::QueueUnwritable:
            reporter.error(started.queuePath + ": " + end.reason);
            return cli::kExitStopped;
        case pictorva::tasks::EndKind::SaveFailing:
            return saveFailing(end, counts, reporter);
        case pictorva::tasks::EndKind::Stopped:
            break;
    }
    return endCode(true);
}

// Several start addresses: one walk per site (per queue file), one after
// another in the order first given; a walk that had to stop ends them all.
int runSite(const cli::Options& given, cli::TerminalReporter& reporter, RunCounts& counts) {
    cli::Options o = given;
    for (std::string& u : o.siteUrls) takeCredentials(u, o.user, o.password);
    for (const std::string& u : o.siteUrls)
        if (otherScheme(u)) return refuseScheme(u, reporter);
    std::vector<std::pair<std::string, std::vector<std::string>>> sites;
    for (const std::string& u : o.siteUrls) {
        const std::string queue = pictorva::wholesite::queueFileOf(u);
        auto it = std::find_if(sites.begin(), sites.end(),
                               [&](const auto& site) { return site.first == queue; });
        if (it == sites.end())
            sites.push_back({queue, {u}});
        else
            it->second.push_back(u);
    }
    int worst = cli::kExitDone;
    for (const auto& site : sites) {
        const int code = runSiteWalk(o, site.second, reporter, counts);
        if (code != cli::kExitDone && code != cli::kExitSomeFailed && code != cli::kExitNothingRead)
            return code;
        worst = std::max(worst, code);
    }
    return worst;
}

// Reads one address per line; blank lines are layout, not pages.
bool appendLines(std::istream& in, std::string& list) {
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty()) list += line + "\r\n";
    }
    return !in.bad();
}

// pages --urls: what the picture step would be given, as lines. The pages
// are read as the task reads them: the run's user agent, cookies, headers,
// proxy, retries and referer.
int listPictureLines(const pictorva::TaskSettings& s, const pictorva::net::FetchOptions& options,
                     const pictorva::tasks::TaskRun& run, cli::TerminalReporter& reporter);

int listPictures(const pictorva::TaskSettings& s, const pictorva::tasks::NetworkChoice& network,
                 cli::TerminalReporter& reporter) {
    pictorva::tasks::TaskRun run;
    std::string error;
    if (!pictorva::tasks::applyNetwork(run, network, error)) {
        reporter.error(error);
        return cli::kExitUsage;
    }
    warnIfUnchecked(run.net, reporter);
    pictorva::net::FetchOptions options = run.net;
    options.stop = &run.state.stopRequested;
    options.referer = run.pageReferer;
    pictorva::setControlledRun(&run.state);
    if (g_signal) pictorva::requestStop(run.state);
    const int code = listPictureLines(s, options, run, reporter);
    pictorva::setControlledRun(nullptr);
    return code;
}

int listPictureLines(const pictorva::TaskSettings& s, const pictorva::net::FetchOptions& options,
                     const pictorva::tasks::TaskRun& run, cli::TerminalReporter& reporter) {
    namespace sp = pictorva::singlepage;
    pictorva::tasks::SheetReader sheets(
        [&options](const std::string& address, const std::string& referer) {
            pictorva::net::FetchOptions o = options;
            o.referer = referer;
            return pictorva::net::readUrl(address, o);
        });
    for (const std::string& line : sp::pageListOf(s.startUrl)) {
        if (options.stop->load()) return endCode(true);
        const std::string page = pictorva::links::ensureHttpPrefix(line);
        const pictorva::net::FetchResult got =
            pictorva::net::readUrl(pictorva::links::withAsciiHost(page), options);
        // An error page names none of this page's pictures.
        if (!got.ok) continue;
        const std::string base = got.finalAddress.empty() ? page : got.finalAddress;
        auto found = pictorva::tasks::linksOfPage(
            got.bytes, base, s.wantedKinds, got.referrerPolicy, got.contentType, run.styleSheets);
        std::vector<pictorva::tasks::PictureCandidate> fromSheets =
            sheets.picturesOf(found, base, run.sendReferer);
        found.pictures.insert(std::find_if(found.pictures.begin(), found.pictures.end(),
                                           [](const auto& c) { return !c.fromPictureSource; }),
                              fromSheets.begin(), fromSheets.end());
        for (const pictorva::tasks::PictureCandidate& c : found.pictures) {
            if (!pictorva::tasks::listedAsPicture(c, s.wantedKinds)) continue;
            if (!reporter.fieldsLine(page, pictorva::tasks::listedAddressOf(c)))
                return endCode(true);
        }
    }
    return cli::kExitDone;
}

int runPages(const cli::Options& given, cli::TerminalReporter& reporter, RunCounts& counts) {
    namespace sp = pictorva::singlepage;
    cli::Options o = given;
    std::string list;
    for (const std::string& u : given.pageUrls) list += u + "\r\n";
    bool stdinRead = false;
    for (const std::string& f : o.listFiles) {
        if (f == "-") {
            if (stdinRead) continue;
            stdinRead = true;
            if (!beginWaiting()) return endCode(true);
            appendLines(std::cin, list);
            endWaiting();
            continue;
        }
        std::ifstream in(f, std::ios::binary);
        if (!in || !appendLines(in, list)) {
            reporter.error(
                pictorva::fillIn(pictorva::uiText("Cli", "pages: 无法读取 --file '%1': %2"),
                                 {f, std::strerror(errno)}));
            return cli::kExitUsage;
        }
    }
    if (o.hasPattern) list += sp::batchListText(o.pattern, o.rangeFrom, o.rangeTo);
    // Each address's user-info is credentials (the first that has one,
    // unless --user gave some) and stays out of the rows.
    std::string credentialsHost;  // the page whose address carried them
    {
        std::string cleaned;
        bool first = true;
        for (std::string line : sp::pageListOf(list)) {
            const bool had = !o.user.empty();
            takeCredentials(line, o.user, o.password);
            if (!had && !o.user.empty()) credentialsHost = line;
            if (!first) cleaned += "\r\n";
            cleaned += line;
            first = false;
        }
        list = cleaned;
    }
    for (const std::string& line : sp::pageListOf(list))
        if (otherScheme(line)) return refuseScheme(line, reporter);

    sp::SinglePageRequest req;
    req.listText = list;
    fillChoice(o, req);
    req.saveFolder = o.outFolder.empty() ? pictorva::appValues().pictureRoot + sp::kPagesFolder
                                         : absoluteFolder(o.outFolder);

    // The task window's checks, as the start makes them, for this front
    // end's own message.
    pictorva::TaskSettings scratch;
    if (const sp::RequestCheck check = sp::fillSinglePageSettings(req, scratch);
        check != sp::RequestCheck::Ok) {
        const std::string message = sp::checkMessage(check);
        reporter.error(
            "pages: " +
            (check == sp::RequestCheck::NoAddress
                 ? pictorva::fillIn(pictorva::uiText("Cli", "%1 (地址列表为空)"), {message})
                 : message));
        return cli::kExitUsage;
    }
    // Credentials go to one host only: the one whose address carried them,
    // else the first page's.
    pictorva::tasks::NetworkChoice network = networkOf(o);
    const std::vector<std::string> pages = sp::pageListOf(list);
    if (credentialsHost.empty() && !pages.empty()) credentialsHost = pages[0];
    if (!credentialsHost.empty())
        network.authSite =
            pictorva::links::canonicalUrl(pictorva::links::ensureHttpPrefix(credentialsHost));
    if (o.listOnly) return listPictures(scratch, network, reporter);
    const pictorva::tasks::StartResult started = sp::startSinglePage(req, network);
    if (!started.run) return startFailed(started.refusal, reporter);
    return endedCode(runHere(*started.run, reporter, counts), counts, reporter);
}

int runSearch(const cli::Options& o, cli::TerminalReporter& reporter, RunCounts& counts) {
    namespace is = pictorva::imagesearch;
    const pictorva::tasks::StartResult started = is::startImageSearch(
        o.keyword, o.depthText, networkOf(o),
        o.outFolder.empty() ? std::string() : folderText(absoluteFolder(o.outFolder)));
    if (!started.run) return startFailed(started.refusal, reporter);
    return endedCode(runHere(*started.run, reporter, counts), counts, reporter);
}

std::string summaryLine(bool stopped, int code, const cli::RowTally& t, const RunCounts& counts,
                        double seconds) {
    using pictorva::fillIn;
    using pictorva::uiText;
    const std::string outcome = code == cli::kExitDone || code == cli::kExitSomeFailed
                                    ? uiText("Cli", "完成")
                                : code == cli::kExitNothingRead ? uiText("Cli", "失败")
                                : stopped                       ? uiText("Cli", "已中断")
                                                                : uiText("Cli", "已停止");
    // Which skips they were, so "0 skipped" never hides files on disk.
    const std::string skips =
        t.skipped == 0
            ? std::string()
            : fillIn(
                  uiText("Cli", " (已存在 %1 个，不在大小范围内 %2 个，robots.txt 不允许 %3 个)"),
                  {std::to_string(t.skippedOnDisk), std::to_string(t.skippedSizeWindow),
                   std::to_string(t.skippedRobots)});
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    const std::string line = fillIn(
        uiText("Cli",
               "%1: 已分析网页 %2 个，已下载图片 %3 个，失败 %4 个，跳过 %5 个%6，用时 %7 秒"),
        {outcome, std::to_string(counts.pagesAnalysed), std::to_string(counts.picturesSaved),
         std::to_string(t.failed), std::to_string(t.skipped), skips, time});
    return counts.notes.empty() ? line : line + "; " + counts.notes;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before anything else, so that a Ctrl-C in the first moments is
    // a stop rather than the default death, and every later thread inherits it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Help, errors and the status in the locale's language; the rows keep
    // their Chinese states, which scripts read.
    pictorva::useLanguage(pictorva::messageLocaleName());
    const cli::ParseResult parsed =
        cli::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        std::fprintf(stderr, "pictorva-cli: %s\n%s\n", parsed.error.c_str(),
                     pictorva::uiText("Cli", "用法见 'pictorva-cli --help'。").c_str());
        return cli::kExitUsage;
    }
    const cli::Options& o = parsed.options;
    if (o.command == cli::Command::Help) {
        std::fputs(cli::usageText().c_str(), stdout);
        return cli::kExitDone;
    }
    if (o.command == cli::Command::Version) {
        std::printf("%s\n", cli::versionText().c_str());
        return cli::kExitDone;
    }

    // A reader that goes away (| head) must not kill the program in the middle
    // of a picture: the write fails instead and the task stops as on Ctrl-C.
    std::signal(SIGPIPE, SIG_IGN);
    // Over a file-size limit a write fails ("保存失败", or the queue's stop)
    // instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::thread watcher(watchSignals, set);

    // A terminal that cannot rewrite a line gets plain lines.
    const char* term = std::getenv("TERM");
    const bool rewritable = ::isatty(STDERR_FILENO) != 0 && term != nullptr && *term != '\0' &&
                            std::string(term) != "dumb";
    cli::TerminalReporter reporter(stdout, stderr, rewritable, o.quiet);
    reporter.setJsonLines(o.json);
    reporter.onOutputClosed([] {
        int expected = 0;
        g_signal.compare_exchange_strong(expected, SIGPIPE);
        pictorva::stopControlledRun();
    });
    cli::Options given = o;
    if (o.askPassword && !askPassword(given.password)) {
        reporter.error(pictorva::uiText("Cli", "--ask-password 需要一个终端"));
        reporter.finish("");
        g_shuttingDown = true;
        pthread_kill(watcher.native_handle(), SIGUSR1);
        watcher.join();
        return g_signal ? endCode(true) : cli::kExitUsage;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!o.logFile.empty()) {
        log.reset(std::fopen(o.logFile.c_str(), "we"));
        if (!log) {
            reporter.error(pictorva::fillIn(pictorva::uiText("Cli", "无法写入 --log '%1': %2"),
                                            {o.logFile, std::strerror(errno)}));
            reporter.finish("");
            g_shuttingDown = true;
            pthread_kill(watcher.native_handle(), SIGUSR1);
            watcher.join();
            return cli::kExitUsage;
        }
    }
    if (o.verbose || log) {
        auto writer = std::make_shared<TraceWriter>(reporter, o.verbose, log.get());
        g_trace = std::make_shared<const std::function<void(const std::string&)>>(
            [writer](const std::string& line) { (*writer)(line); });
    }
    int code = cli::kExitDone;
    RunCounts counts;
    const auto started = std::chrono::steady_clock::now();
    if (!pictorva::prepareApplication(pictorva::standardFolderRoots())) {
        reporter.error(pictorva::fillIn(pictorva::uiText("Cli", "无法写入 %1 下的数据目录"),
                                        {pictorva::standardFolderRoots().dataHome}));
        code = cli::kExitStopped;
    } else {
        pictorva::openMainDatabase();
        switch (o.command) {
            case cli::Command::Site:
                code = runSite(given, reporter, counts);
                break;
            case cli::Command::Pages:
                code = runPages(given, reporter, counts);
                break;
            case cli::Command::Search:
                code = runSearch(given, reporter, counts);
                break;
            default:
                break;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != cli::kExitUsage)
        reporter.finish(
            summaryLine(code >= cli::kExitSignalBase, code, reporter.tally(), counts, seconds));
    else
        reporter.finish("");

    g_shuttingDown = true;
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    g_trace.reset();
    return code;
}
