/*
 * Turns what a task window collected into task settings, gives the message for a check that failed
 * and switches the main window's buttons. A start fills the kinds, then the sizes and folder;
 * setToolbarRunning belongs to its beginning and giveNewTaskButtonsBack to its end.
 */
#include "tasks/common/taskstart.h"

#include "app/language.h"
#include "tasks/common/picturestep.h"
#include "text/text.h"

namespace pictorva::tasks {

std::string checkMessage(RequestCheck check) {
    // Without a default, compilers can warn when a new check has no message here.
    switch (check) {
        case RequestCheck::NoAddress:
            return uiText("TaskStart", "请设置网址");
        case RequestCheck::BadScheme:
            return uiText("TaskStart", "只能下载 http 或 https 网址");
        case RequestCheck::NoKind:
            return uiText("TaskStart", "请至少勾选一种要下载的图片类型");
        case RequestCheck::NoFolder:
            return uiText("TaskStart", "请设置保存目录");
        case RequestCheck::Ok:
            break;
    }
    return "";
}

std::string taskRunningNotice() {
    // The context must be the one the notice is marked with in the header, or its translation is
    // not found.
    return uiText("TaskStart", kTaskRunningNotice);
}

bool anyKindWanted(const PictureChoice& c) {
    return c.wantedKinds != 0;
}

void fillKinds(const PictureChoice& c, TaskSettings& s) {
    s.wantedKinds = c.wantedKinds;
}

void fillSizeAndFolder(const PictureChoice& c, TaskSettings& s) {
    s.sizeLimitOn = c.sizeLimitOn;
    // The settings hold whole kilobytes, so "12.9" becomes 12.
    s.minSizeKb = text::truncateToInt(text::leadingNumber(c.minSizeText));
    s.maxSizeKb = text::truncateToInt(text::leadingNumber(c.maxSizeText));
    // Without the final "/" the pictures would land beside the folder.
    s.saveFolder = withFinalSlash(c.saveFolder);
}

void setToolbarRunning(Reporter& r) {
    r.setButtonEnabled(ToolButton::NewWholeSite, false);
    r.setButtonEnabled(ToolButton::NewSinglePage, false);
    r.setButtonEnabled(ToolButton::NewImageSearch, false);
    r.setButtonEnabled(ToolButton::Pause, true);
    r.setButtonEnabled(ToolButton::OpenFolder, true);
}

void giveNewTaskButtonsBack(Reporter& r) {
    r.setButtonEnabled(ToolButton::NewWholeSite, true);
    r.setButtonEnabled(ToolButton::NewSinglePage, true);
    r.setButtonEnabled(ToolButton::NewImageSearch, true);
}

}  // namespace pictorva::tasks
