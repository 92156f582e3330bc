/*
 * Prepares a run, keeps its counts while it works and puts together how it ended. newRun ties the
 * request options to the run's stop flag, and applyNetwork then fills them from the user's choice,
 * bringing numbers into range. During the run the note functions count pages, saves and pictures
 * left out, and a streak of failed saves requests a stop. endOf joins these counts with the kind
 * of end. Workers share the run, so the save reason and the kinds left out are touched under
 * run.guard, while RecordBook has its own lock.
 */
#include "tasks/common/taskrun.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/language.h"
#include "app/state.h"
#include "net/tls.h"

namespace pictorva::tasks {

// Affects records that end from now on: earlier ones were dropped if this was off, and those
// already kept stay until taken.
void RecordBook::keepEnded(bool keep) {
    std::lock_guard lock(m_);
    keepEnded_ = keep;
}

// A record that has not ended replaces the open one of its id; an ended one leaves the open map
// and is kept only on request.
void RecordBook::put(const PictureRecord& record) {
    std::lock_guard lock(m_);
    if (!record.ended) {
        open_[record.id] = record;
        return;
    }
    open_.erase(record.id);
    if (keepEnded_) ended_.push_back(record);
}

std::vector<PictureRecord> RecordBook::takeEnded() {
    std::lock_guard lock(m_);
    std::vector<PictureRecord> out;
    // The swap empties the book under the lock, so a record is handed out once.
    out.swap(ended_);
    return out;
}

// Gives a copy, since another thread may erase the entry as soon as the lock is released; out is
// untouched when nothing is found.
bool RecordBook::find(PictureId id, PictureRecord& out) const {
    std::lock_guard lock(m_);
    auto it = open_.find(id);
    if (it == open_.end()) return false;
    out = it->second;
    return true;
}

// The options point into the run itself, so it must stay alive while a transfer uses them or a
// copy of them.
std::shared_ptr<TaskRun> newRun(TaskKind kind) {
    auto run = std::make_shared<TaskRun>();
    run->kind = kind;
    // Every transfer of the run watches its stop.
    run->net.stop = &run->state.stopRequested;
    return run;
}

StartResult refusedStart(std::string message, bool usage) {
    StartResult r;
    r.refusal = std::move(message);
    r.usage = usage;
    return r;
}

// A stopped read counts neither way, and an answer that is not HTML counts as read.
void notePageRead(TaskRun& run, const std::string& page, const net::FetchResult& got) {
    if (got.stopped) return;
    if (got.ok || got.notHtml) {
        ++run.pages.pagesRead;
        return;
    }
    // The old count is compared, so the page and reason of the first failure are not overwritten
    // by later ones.
    if (run.pages.pagesFailed++ == 0) {
        run.pages.failedPage = page;
        run.pages.failedReason = got.reason.empty() ? "no answer" : got.reason;
    }
}

void noteSave(TaskRun& run, bool saved, const std::string& reason) {
    if (saved) {
        run.saveFailuresInRow = 0;
        return;
    }
    // Compared for equality, so one streak triggers the stop once, at its fifth failure; the sixth
    // and later ones leave the reason alone.
    if (++run.saveFailuresInRow != kSaveFailuresToStop) return;
    {
        // The reason is stored before the stop is requested, so whoever sees the stop and calls
        // endOf finds it there.
        std::lock_guard lock(run.guard);
        run.saveStop = reason;
    }
    requestStop(run.state);
}

void noteKindLeftOut(TaskRun& run, const std::string& address, PictureKind kind) {
    std::lock_guard lock(run.guard);
    if (run.leftOutKind.insert(address)) ++run.leftOutByKind[static_cast<std::size_t>(kind)];
}

TaskEnd endOf(const TaskRun& run, EndKind kind, std::string reason) {
    // Only a stop can turn into SaveFailing, and only with a stored reason; other kinds of end
    // pass through as given.
    if (kind == EndKind::Stopped) {
        std::lock_guard lock(run.guard);
        if (!run.saveStop.empty()) {
            kind = EndKind::SaveFailing;
            reason = run.saveStop;
        }
    }
    TaskEnd e = run.pages;
    {
        // A second lock scope: the mutex is not recursive, so the one above must have ended.
        std::lock_guard lock(run.guard);
        e.leftOutByKind = run.leftOutByKind;
    }
    e.kind = kind;
    e.reason = std::move(reason);
    return e;
}

std::string uncheckedCertificatesWarning() {
    return uiText("TaskRun", "警告: 不检查服务器证书，任何服务器都可以冒充所访问的网站");
}

std::string reasonShown(const std::string& reason) {
    // The English words of net::certificateReason and the texts shown for them.
    static constexpr std::pair<const char*, const char*> kCertificateReasons[] = {
        {"certificate expired", QT_TRANSLATE_NOOP("TaskRun", "证书已过期")},
        {"certificate not yet valid", QT_TRANSLATE_NOOP("TaskRun", "证书尚未生效")},
        {"certificate of an unknown issuer", QT_TRANSLATE_NOOP("TaskRun", "证书的签发者不受信任")},
        {"certificate for another name",
         QT_TRANSLATE_NOOP("TaskRun", "证书不是为这个主机名签发的")},
        {"certificate revoked", QT_TRANSLATE_NOOP("TaskRun", "证书已被吊销")},
        {"certificate not trusted", QT_TRANSLATE_NOOP("TaskRun", "证书不受信任")},
        {"CA certificates unreadable", QT_TRANSLATE_NOOP("TaskRun", "无法读取 CA 证书")},
    };
    // The whole text must match; a reason with anything added comes back untranslated.
    for (const auto& [words, designed] : kCertificateReasons)
        if (reason == words) return uiText("TaskRun", designed);
    return reason;
}

// "1.5m" loses its suffix and gives 1.5 * 1048576 = 1572864; on false, bytesPerSecond keeps its
// value.
bool parseRate(std::string_view text, long long& bytesPerSecond) {
    double unit = 1;
    if (!text.empty()) {
        const char last = text.back();
        if (last == 'k' || last == 'K') unit = 1024;
        if (last == 'm' || last == 'M') unit = 1024.0 * 1024;
        if (unit > 1) text.remove_suffix(1);
    }
    // Digits with an optional fraction, nothing else.
    std::size_t digits = 0, dots = 0;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9')
            ++digits;
        else if (ch == '.' && ++dots == 1)
            continue;
        else
            return false;
    }
    // At least one digit and at most 15 characters keep std::stod from throwing on what follows;
    // "k" or "." alone fails here.
    if (digits == 0 || text.size() > 15) return false;
    const double value = std::stod(std::string(text)) * unit;
    // A terabyte a second is no limit anyone means.
    if (value > 1e12) return false;
    bytesPerSecond = static_cast<long long>(std::llround(value));
    return true;
}

namespace {

// Trust, refusals, the timeout and the rate of the run's requests.
bool applyTransport(TaskRun& run, const NetworkChoice& c, std::string& error) {
    net::FetchOptions& n = run.net;
    if (!c.caCertificate.empty()) {
        // Opened just to learn whether it can be read, so that a bad path is reported at the start
        // and not by the first request.
        std::FILE* f = std::fopen(c.caCertificate.c_str(), "rb");
        if (f == nullptr) {
            error = fillIn(uiText("TaskRun", "%1: 无法读取 CA 证书文件"), {c.caCertificate});
            return false;
        }
        std::fclose(f);
    }
    const net::Trust trust = net::chooseTrust(c.caCertificate);
    n.caFile = trust.caFile;
    n.caDir = trust.caDir;
    n.checkCertificate = c.checkCertificate;
    n.retryRefused = c.retryRefused;
    // At most a day; none or a negative one leaves each request its own.
    const double timeout = c.timeoutSeconds > 0 ? std::min(c.timeoutSeconds, 86400.0) : 0;
    // Rounded to milliseconds but never down to 0, which would mean no timeout: 1.5 gives 1500,
    // 0.0001 gives 1.
    n.timeoutMs = timeout > 0 ? std::max(1L, static_cast<long>(timeout * 1000 + 0.5)) : 0;
    n.limitRate = c.limitRate > 0 ? c.limitRate : 0;
    return true;
}

}  // namespace

// Copies the choice field by field and stops at the first file it cannot read; on false the fields
// set before that keep their new values, so the run should not be started.
bool applyNetwork(TaskRun& run, const NetworkChoice& c, std::string& error) {
    net::FetchOptions& n = run.net;
    n.userAgent = c.userAgent;
    n.headers = c.headers;
    n.proxy = c.proxy;
    n.proxyFromEnv = c.proxyFromEnv;
    n.retries = c.retries < 0 ? 0 : c.retries;
    run.sendReferer = c.sendReferer;
    run.pageReferer = c.pageReferer;
    run.obeyRobots = c.obeyRobots;
    run.styleSheets = c.styleSheets;
    run.jobs = c.jobs < 1 ? 1 : (c.jobs > 16 ? 16 : c.jobs);
    run.streams = c.streams < 1 ? 1 : (c.streams > 256 ? 256 : c.streams);
    // At most an hour; a negative or unreadable wait is none.
    const double wait = c.waitSeconds > 0 ? (c.waitSeconds < 3600 ? c.waitSeconds : 3600) : 0;
    // 0.25 seconds gives 250; the 0.5 rounds to the nearest millisecond.
    run.hostWaitMs = static_cast<long>(wait * 1000 + 0.5);
    n.user = c.user;
    n.password = c.password;
    n.authSite = c.authSite;
    n.netrc = c.netrc;
    n.trace = c.trace;
    if (!applyTransport(run, c, error)) return false;
    // A new jar at every call; copies of the options share it through the pointer, so a cookie set
    // in one transfer can reach the others.
    n.cookies = std::make_shared<net::CookieJar>();
    n.cookieFile.clear();
    if (!c.cookieFile.empty() && !n.cookies->load(c.cookieFile)) {
        error = fillIn(uiText("TaskRun", "%1: 无法读取 cookie 文件"), {c.cookieFile});
        return false;
    }
    return true;
}

}  // namespace pictorva::tasks
