#include "tasks/common/eventtexts.h"

#include "links/links.h"
#include "tasks/common/taskstart.h"
#include "text/text.h"

namespace pictorva::tasks {

std::string EventTexts::busyMark() {
    return busy_++ % 2 == 0 ? "\\ " : "/ ";
}

void EventTexts::taskStarted() {
    if (kind_ == TaskKind::ImageSearch) setToolbarRunning(r_);
}

void EventTexts::pendingPages(int count) {
    r_.setStatus(4, "待分析网页 " + text::intText(count) + " 个");
}

void EventTexts::pageStarted(const std::string& page, int pagesAnalysed) {
    if (kind_ == TaskKind::ImageSearch) return;
    r_.setStatus(1, "正在搜索 " + page + " ...");
    r_.setStatus(3, "已分析网页 " + text::intText(pagesAnalysed) + " 个");
}

void EventTexts::linksStarted(const std::string& page) {
    r_.setStatus(1, "正在分析链接 " + page + " ...");
}

void EventTexts::pictureFound(const PictureFound& p) {
    std::lock_guard lock(m_);
    const IconRole kindIcon = p.kind != nullptr ? p.kind->icon : IconRole::Picture;
    if (kind_ == TaskKind::ImageSearch) r_.setCaption("下载 " + p.address);
    r_.appendRow();
    OpenRow row{r_.listRowCount() - 1, p.localPath, kindIcon};
    const std::string number = text::intText(++numbered_);
    if (kind_ == TaskKind::ImageSearch) {
        r_.setCellIcon(row.row, 0, IconRole::Row);
        r_.setCellIcon(row.row, 1, IconRole::SearchLink);
        r_.setCell(row.row, 0, number);
        r_.setCell(row.row, 1, p.address);
        r_.setCell(row.row, 2, p.localPath);
        r_.setCell(row.row, 4, "Loading");
    } else {
        r_.setCell(row.row, 0, number);
        r_.setCellIcon(row.row, 0, IconRole::Row);
        r_.setCell(row.row, 1, p.address);
        r_.setCellIcon(row.row, 1, IconRole::PageLink);
        r_.setCell(row.row, 3, "..");
        r_.setCell(row.row, 4, kStateDownloading);
        r_.setStatus(1, busyMark() + "正在下载 " + p.name);
        r_.setCellIcon(row.row, 2, kindIcon);
        r_.setCell(row.row, 2, links::fileNameOfPath(p.localPath));
    }
    open_[p.id] = std::move(row);
}

void EventTexts::pictureEnded(const PictureEnded& e, int picturesSaved) {
    std::lock_guard lock(m_);
    auto it = open_.find(e.id);
    if (it == open_.end()) return;
    const OpenRow row = std::move(it->second);
    open_.erase(it);
    const std::string size = text::kbText(e.size) + " KB";
    const std::string saved = "已下载图片 " + text::intText(picturesSaved) + " 个";
    if (kind_ == TaskKind::ImageSearch) {
        r_.setCell(row.row, 4, e.state == PictureState::Saved ? "OK" : "Failed");
        r_.setCell(row.row, 3, size);
        r_.setCellIcon(row.row, 2, row.icon);
        // A name that cannot be a file leaves the viewer nothing to open.
        if (e.failure != FailReason::Write || e.state != PictureState::Failed)
            r_.setCell(row.row, 5, row.localPath);
        r_.revealRow(row.row);
        r_.selectRow(row.row);
        r_.setStatus(1, "Loading Baidu Html...");
        r_.setStatus(2, saved);
        return;
    }
    switch (e.state) {
        case PictureState::Saved:
            r_.setCell(row.row, 4, kStateDownloaded);
            break;
        case PictureState::Skipped:
            r_.setCell(row.row, 4, kStateSkipped);
            break;
        case PictureState::Failed:
            r_.setCell(row.row, 4, kStateFetchFailed);
            break;
        case PictureState::SaveFailed:
            r_.setCell(row.row, 4, kStateWriteFailed);
            break;
    }
    r_.setCell(row.row, 3, size);
    r_.setCell(row.row, 5, row.localPath);
    r_.setStatus(2, saved);
    r_.revealRow(row.row);
    r_.selectRow(row.row);
}

void EventTexts::leftOutByRobots(const std::string& address) {
    r_.setStatus(1, "robots.txt 不允许下载 " + address);
}

void EventTexts::taskEnded(const TaskEnd& end) {
    switch (end.kind) {
        case EndKind::Stopped:
            return;
        case EndKind::QueueUnwritable:
        case EndKind::StartFailed:
            giveNewTaskButtonsBack(r_);
            r_.setStatus(1, "任务数据库无法写入,已停止");
            return;
        case EndKind::Completed:
            break;
    }
    switch (kind_) {
        case TaskKind::WholeSite:
            giveNewTaskButtonsBack(r_);
            r_.setStatus(1, "全部搜索完成! ");
            break;
        case TaskKind::SinglePage:
            r_.setStatus(1, "任务完成!");
            giveNewTaskButtonsBack(r_);
            break;
        case TaskKind::ImageSearch:
            r_.setStatus(1, "下载完成!");
            r_.setCaption("下载完成!");
            giveNewTaskButtonsBack(r_);
            break;
    }
}

}  // namespace pictorva::tasks
