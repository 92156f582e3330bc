#include "tasks/common/taskstart.h"

#include "tasks/common/picturestep.h"
#include "text/text.h"

namespace pictorva::tasks {

bool anyKindWanted(const PictureChoice& c) {
    return c.wantedKinds != 0;
}

void fillKinds(const PictureChoice& c, TaskSettings& s) {
    s.wantedKinds = c.wantedKinds;
}

void fillSizeAndFolder(const PictureChoice& c, TaskSettings& s) {
    s.sizeLimitOn = c.sizeLimitOn;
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

void resetRunCounters(RunState& st) {
    st.startError.clear();
    st.pagesAnalysed = 0;
    st.picturesSaved = 0;
    setPauseRequested(st, false);
    st.stopRequested = false;
}

}  // namespace pictorva::tasks
