/*
 * Turns the events of a run into list rows, status texts, caption and toolbar changes, and hands
 * them to a Reporter. A picture's row lives in open_ from pictureFound until pictureEnded takes it
 * out; start and progress events find it there by id and do nothing when the id is not there. The
 * mutex m_ guards these rows, their numbering, and the saved and speed texts that share one status
 * field. Page events feed the page progress from counters kept between calls. taskEnded picks the
 * closing text by how the run ended and, for a completed one, by the kind of task.
 */
#include "tasks/common/eventtexts.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/language.h"
#include "tasks/common/taskstart.h"
#include "text/text.h"

namespace pictorva::tasks {
namespace {

// A row's size cell changes at most this often while its picture loads.
constexpr auto kRowEvery = std::chrono::milliseconds(200);
// The speed is the bytes of all pictures over at least this long.
constexpr auto kSpeedWindow = std::chrono::seconds(1);

// The end's own text, then what the run left out, when it did.
std::string withNotes(const std::string& text, const std::string& notes) {
    // The space before the bracket is added only when the text does not already end in one, since
    // some closing texts do: "done" and "done " both give "done (notes)".
    if (notes.empty()) return text;
    return text + (text.empty() || text.back() == ' ' ? "" : " ") + "(" + notes + ")";
}

}  // namespace

// The state, skip, failure and byte fields keep the record's defaults here; applyEnd fills them
// when the picture ends.
PictureRecord recordOf(const PictureFound& f) {
    PictureRecord r;
    r.id = f.id;
    r.address = f.address;
    r.page = f.page;
    r.referer = f.referer;
    r.localPath = f.localPath;
    r.kind = f.kind;
    return r;
}

// Touches only what the end decides: id, address, page and localPath stay as recordOf set them,
// and e.path is not copied.
void applyEnd(PictureRecord& r, const PictureEnded& e) {
    r.ended = true;
    r.state = e.state;
    r.skip = e.skip;
    r.failure = e.failure;
    r.reason = e.reason;
    r.bytes = e.size;
}

const char* stateSource(TaskKind kind, PictureState state) {
    // The image search knows two states only, so a skipped picture reads as failed here too.
    if (kind == TaskKind::ImageSearch)
        return state == PictureState::Saved ? kSearchStateSaved : kSearchStateFailed;
    switch (state) {
        case PictureState::Saved:
            return kStateDownloaded;
        case PictureState::Skipped:
            return kStateSkipped;
        case PictureState::Failed:
            return kStateFetchFailed;
        case PictureState::SaveFailed:
            return kStateWriteFailed;
    }
    // Reached only by a value that is none of the cases above; the empty text keeps the result a
    // valid string.
    return "";
}

const char* rowStateSource(const ListRow& row) {
    const PictureRecord& r = row.record;
    // The look is tested before the stage, because a search row shows the same text while it waits
    // and while it loads.
    if (row.look == RowLook::SearchResult) {
        if (row.stage != RowStage::Ended) return kSearchShownLoading;
        return r.state == PictureState::Saved ? kSearchShownSaved : kSearchShownFailed;
    }
    switch (row.stage) {
        case RowStage::Waiting:
            return kStateWaiting;
        case RowStage::Loading:
            return kStateDownloading;
        case RowStage::Ended:
            break;
    }
    // Must come before stateSource, which sees only the state and would give a picture cut off by
    // a stop an ordinary state text.
    if (stoppedRecord(r)) return kStateStopped;
    // WholeSite stands for every task but the image search: stateSource tells only that one apart,
    // so rows of a single-page task read the same.
    return stateSource(TaskKind::WholeSite, r.state);
}

std::string stateShown(const char* source) {
    return uiText("EventTexts", source);
}

// 12700 of 36000 bytes gives "12 KB 35%", both numbers rounded down. A total of zero or less
// counts as unknown and leaves the percent out; more bytes than announced stay at 100%.
std::string EventTexts::progressText(long long received, long long total) {
    std::string out = text::intText(std::max(0LL, received) / 1024) + " KB";
    if (total > 0) {
        const long long percent = std::clamp(received * 100 / total, 0LL, 100LL);
        out += " " + text::intText(percent) + "%";
    }
    return out;
}

std::string EventTexts::speedText(double bytesPerSecond) {
    char buf[32];
    const double kb = std::max(0.0, bytesPerSecond) / 1024;
    // The unit changes at 1000 KB, not 1024, so the number rarely needs four digits: 870400 bytes
    // a second is "850 KB/s", and 1024000 is 1000 KB and shows as "1.0 MB/s".
    if (kb < 1000)
        std::snprintf(buf, sizeof buf, "%.0f KB/s", kb);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB/s", kb / 1024);
    return buf;
}

// Callers hold m_. saved_ is empty until a first picture has ended, so the speed may stand alone
// in the field.
void EventTexts::showSavedAndSpeed() {
    if (speed_.empty()) {
        r_.setStatus(status::Saved, saved_);
    } else {
        r_.setStatus(status::Saved, saved_.empty() ? speed_ : saved_ + "  " + speed_);
    }
}

std::string EventTexts::busyMark() {
    return busy_++ % 2 == 0 ? "\\ " : "/ ";
}

void EventTexts::taskStarted() {
    if (kind_ == TaskKind::ImageSearch) setToolbarRunning(r_);
}

void EventTexts::pendingPages(int count) {
    // Kept because linksStarted reports page progress without being told the count; it uses the
    // last one given here.
    pagesWaiting_ = count;
    r_.pageProgress(pagesDone_, pagesWaiting_);
    r_.setStatus(status::Pending,
                 fillIn(uiText("EventTexts", "待分析网页 %1 个"), {text::intText(count)}));
}

void EventTexts::pageStarted(const std::string& page, int pagesAnalysed) {
    if (kind_ == TaskKind::ImageSearch) {
        // Until the service answers, the status bar says what it waits for.
        r_.setStatus(status::Activity,
                     fillIn(uiText("EventTexts", "等待百度图片服务应答 (第 %1 页)..."),
                            {text::intText(pagesAnalysed)}));
        return;
    }
    // A listed page counts once it is taken up: its pictures follow.
    if (pagesListed_ > 0) r_.pageProgress(pagesAnalysed, std::max(0, pagesListed_ - pagesAnalysed));
    r_.setStatus(status::Activity, fillIn(uiText("EventTexts", "正在搜索 %1 ..."), {page}));
    r_.setStatus(status::Pages,
                 fillIn(uiText("EventTexts", "已分析网页 %1 个"), {text::intText(pagesAnalysed)}));
}

void EventTexts::linksStarted(const std::string& page) {
    // A page of the walk counts as done once its links are taken up, not when it is started.
    r_.pageProgress(++pagesDone_, pagesWaiting_);
    r_.setStatus(status::Activity, fillIn(uiText("EventTexts", "正在分析链接 %1 ..."), {page}));
}

void EventTexts::pictureFound(const PictureFound& p) {
    std::lock_guard lock(m_);
    if (kind_ == TaskKind::ImageSearch)
        r_.setCaption(fillIn(uiText("EventTexts", "下载 %1"), {p.address}));
    OpenRow open;
    open.name = p.name;
    open.row.record = recordOf(p);
    // pictureSkipped draws from the same counter, so found and skipped rows share one sequence
    // without repeats.
    open.row.number = ++numbered_;
    open.row.look = kind_ == TaskKind::ImageSearch ? RowLook::SearchResult : RowLook::Picture;
    r_.showRow(open.row);
    open_[p.id] = std::move(open);
}

void EventTexts::pictureSkipped(const std::string& address, const std::string& localPath,
                                SkipReason reason) {
    // The row is shown already ended and never enters open_, as no later event can refer to it: it
    // has no id.
    std::lock_guard lock(m_);
    ListRow row;
    row.record.address = address;
    row.record.localPath = localPath;
    row.record.ended = true;
    row.record.state = PictureState::Skipped;
    row.record.skip = reason;
    row.record.reason = kOnDiskReason;
    row.number = ++numbered_;
    row.stage = RowStage::Ended;
    row.look = kind_ == TaskKind::ImageSearch ? RowLook::SearchResult : RowLook::Picture;
    r_.showRow(row);
}

// The status bar's field 1 names the picture whose transfer started last; with several
// under way, rows are found ahead of their start.
void EventTexts::pictureStarted(PictureId id) {
    std::lock_guard lock(m_);
    auto it = open_.find(id);
    // Only a waiting row may start. A repeated start, or one arriving after progress has already
    // set the row to Loading, changes nothing.
    if (it == open_.end() || it->second.row.stage != RowStage::Waiting) return;
    it->second.row.stage = RowStage::Loading;
    // The stage is recorded, but nothing is shown again: a search row's state text is the same for
    // waiting and loading, and the caption already names the address.
    if (kind_ == TaskKind::ImageSearch) return;
    r_.showRow(it->second.row);
    r_.setStatus(status::Activity,
                 busyMark() + fillIn(uiText("EventTexts", "正在下载 %1"), {it->second.name}));
}

void EventTexts::pictureProgress(PictureId id, long long received, long long total) {
    pictureProgressAt(id, received, total, Clock::now());
}

void EventTexts::pictureProgressAt(PictureId id, long long received, long long total,
                                   Clock::time_point now) {
    std::lock_guard lock(m_);
    auto it = open_.find(id);
    if (it == open_.end()) return;
    OpenRow& open = it->second;
    // received is the running total of one picture, so only growth beyond the highest value seen
    // is added. Totals of 4000, 1000 and 5000 add 4000, 0 and 1000: a transfer that starts over is
    // not counted twice.
    if (received > open.counted) windowBytes_ += received - open.counted;
    open.counted = std::max(open.counted, received);
    // A zero time point means no window is running; the first progress after the start or a pause
    // opens one.
    if (windowStart_ == Clock::time_point{}) windowStart_ = now;
    // The first progress shows at once, later ones at least 200 ms apart. Those in between still
    // count for the speed, and pictureEnded shows the final row whatever was left out.
    if (open.shown == Clock::time_point{} || now - open.shown >= kRowEvery) {
        open.shown = now;
        open.row.stage = RowStage::Loading;
        open.row.received = received;
        open.row.total = total;
        r_.showRow(open.row);
    }
    const auto span = now - windowStart_;
    // The window closes only when progress arrives, so it may run longer than a second and the
    // real span is the divisor: 512000 bytes in 1.25 s are 409600 a second, shown as "400 KB/s".
    // The span is at least one second, so it is never zero.
    if (span >= kSpeedWindow) {
        const double seconds = std::chrono::duration<double>(span).count();
        speed_ = speedText(static_cast<double>(windowBytes_) / seconds);
        windowBytes_ = 0;
        windowStart_ = now;
        showSavedAndSpeed();
    }
}

void EventTexts::pictureEnded(const PictureEnded& e, int picturesSaved) {
    std::lock_guard lock(m_);
    auto it = open_.find(e.id);
    if (it == open_.end()) return;
    // Moved out before the erase, which destroys the map's entry; the row is still needed below.
    OpenRow open = std::move(it->second);
    open_.erase(it);
    applyEnd(open.row.record, e);
    open.row.stage = RowStage::Ended;
    r_.showRow(open.row);
    saved_ = fillIn(uiText("EventTexts", "已下载图片 %1 个"), {text::intText(picturesSaved)});
    const bool failed = e.state == PictureState::Failed || e.state == PictureState::SaveFailed;
    // A stop is the user's doing, not the picture's fault: no reason shown.
    const bool tellReason = failed && !e.reason.empty() && e.failure != FailReason::Stopped;
    // Needs the stage and the record set above: rowStateSource reads both to choose the state
    // word.
    const std::string failureStatus =
        stateShown(rowStateSource(open.row)) + " " + open.name + ": " + e.reason;
    if (kind_ == TaskKind::ImageSearch) {
        // The search replaces the activity text at every end; the other tasks do so only for a
        // failure worth telling and otherwise leave the last text standing.
        r_.setStatus(status::Activity,
                     tellReason ? failureStatus : uiText("EventTexts", "正在读取百度图片网页..."));
        showSavedAndSpeed();
        return;
    }
    showSavedAndSpeed();
    if (tellReason) r_.setStatus(status::Activity, failureStatus);
}

void EventTexts::transfersPaused() {
    {
        std::lock_guard lock(m_);
        // Without this reset the time spent paused would fall into the next window and drag its
        // speed down. Each row's counted value stays, so bytes already measured are not added
        // again.
        windowBytes_ = 0;
        windowStart_ = Clock::time_point{};
        if (!speed_.empty()) {
            speed_.clear();
            showSavedAndSpeed();
        }
    }
    // Called after the lock is released, so the Reporter's own handling of the pause does not run
    // under m_.
    r_.transfersPaused();
}

void EventTexts::leftOutByRobots(const std::string& address) {
    r_.setStatus(status::Activity,
                 fillIn(uiText("EventTexts", "robots.txt 不允许下载 %1"), {address}));
}

void EventTexts::endlessPagesLeft(const std::string& page) {
    r_.setStatus(status::Activity,
                 fillIn(uiText("EventTexts", "%1 这类网页无尽增长且没有新内容,不再跟随"), {page}));
}

std::string leftOutByKindText(const TaskEnd& end) {
    int total = 0;
    std::vector<std::pair<int, const KindInfo*>> byKind;
    for (const KindInfo& k : pictureKinds()) {
        const int n = end.leftOutByKind[static_cast<std::size_t>(k.kind)];
        if (n == 0) continue;
        total += n;
        byKind.emplace_back(n, &k);
    }
    // Kinds with a zero count were passed over above, so a zero total means an empty list and no
    // note.
    if (total == 0) return {};
    // The largest first: the kind most likely missed leads.
    std::stable_sort(byKind.begin(), byKind.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string list;
    for (const auto& [n, k] : byKind) {
        if (!list.empty()) list += ", ";
        list += std::to_string(n) + " " + k->cliName;
    }
    return fillIn(uiText("EventTexts", "因类型未选而略过 %1 个: %2"),
                  {std::to_string(total), list});
}

std::string endlessFamiliesText(const TaskEnd& end) {
    if (end.endlessFamilies == 0) return {};
    return fillIn(uiText("EventTexts", "无尽增长的网页系列 %1 个未再跟随"),
                  {std::to_string(end.endlessFamilies)});
}

std::string pageLimitText(const TaskEnd& end) {
    if (end.pagesBeyondLimit == 0) return {};
    return fillIn(uiText("EventTexts", "已达网页上限,%1 个网页留待续传"),
                  {std::to_string(end.pagesBeyondLimit)});
}

std::string endNotes(const TaskEnd& end) {
    std::string notes;
    for (const std::string& part :
         {pageLimitText(end), leftOutByKindText(end), endlessFamiliesText(end)}) {
        // Empty parts are dropped before the separator is added, so "; " stands only between two
        // real notes.
        if (part.empty()) continue;
        if (!notes.empty()) notes += "; ";
        notes += part;
    }
    return notes;
}

void EventTexts::taskEnded(const TaskEnd& end) {
    {
        // Nothing arrives any more: no speed stays on show.
        std::lock_guard lock(m_);
        if (!speed_.empty()) {
            speed_.clear();
            showSavedAndSpeed();
        }
    }
    // Every end but Completed returns from this switch, so the page failures and the left-out
    // notes below are told for completed runs only.
    switch (end.kind) {
        case EndKind::Stopped:
            // The stop command's text stays; new tasks may start again.
            giveNewTaskButtonsBack(r_);
            return;
        case EndKind::QueueUnwritable:
        case EndKind::StartFailed:
            giveNewTaskButtonsBack(r_);
            r_.setStatus(status::Activity, uiText("EventTexts", "任务数据库无法写入,已停止"));
            return;
        case EndKind::SaveFailing:
            giveNewTaskButtonsBack(r_);
            r_.setStatus(status::Activity,
                         fillIn(uiText("EventTexts", "图片无法保存,已停止: %1"), {end.reason}));
            return;
        case EndKind::Completed:
            break;
    }
    // Pages that could not be read are told with the first one's reason:
    // a walk whose start page failed did nothing at all.
    const bool noneRead = end.pagesRead == 0 && end.pagesFailed > 0;
    const std::string why = reasonShown(end.failedReason);
    switch (kind_) {
        case TaskKind::WholeSite:
            giveNewTaskButtonsBack(r_);
            r_.setStatus(
                status::Activity,
                withNotes(
                    noneRead && end.pagesFailed == 1
                        ? fillIn(uiText("EventTexts", "无法读取起始网页 %1: %2"),
                                 {end.failedPage, why})
                    : end.pagesFailed > 0
                        ? fillIn(uiText("EventTexts", "全部搜索完成! %1 个网页无法读取 (%2: %3)"),
                                 {text::intText(end.pagesFailed), end.failedPage, why})
                        : uiText("EventTexts", "全部搜索完成! "),
                    endNotes(end)));
            break;
        case TaskKind::SinglePage:
            r_.setStatus(
                status::Activity,
                withNotes(end.pagesFailed > 0
                              ? fillIn(uiText("EventTexts", "任务完成! %1 个网页无法读取 (%2: %3)"),
                                       {text::intText(end.pagesFailed), end.failedPage, why})
                              : uiText("EventTexts", "任务完成!"),
                          endNotes(end)));
            giveNewTaskButtonsBack(r_);
            break;
        case TaskKind::ImageSearch: {
            // No result page came: the service never answered, nothing was done.
            const std::string text =
                noneRead ? fillIn(uiText("EventTexts", "百度图片服务没有应答: %1"), {why})
                         : uiText("EventTexts", "下载完成!");
            // The same text goes to the status bar and the caption, replacing the address
            // pictureFound put there. The left-out notes are not added for this task.
            r_.setStatus(status::Activity, text);
            r_.setCaption(text);
            giveNewTaskButtonsBack(r_);
            break;
        }
    }
}

}  // namespace pictorva::tasks
