#include "tasks/common/taskstart.h"

namespace pictorva::tasks {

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
    st.pagesAnalysed = 0;
    st.picturesSaved = 0;
    setPauseRequested(st, false);
    st.stopRequested = false;
}

}  // namespace pictorva::tasks
