// Starting a single-page task: the checks and the front end's records.
#include "app/startup.h"
#include "app/state.h"
#include "links/url.h"
#include "tasks/common/savefile.h"
#include "tasks/common/taskstart.h"
#include "tasks/singlepage/singlepage.h"

namespace pictorva::singlepage {

RequestCheck fillSinglePageSettings(const SinglePageRequest& q, TaskSettings& s) {
    if (q.listText.empty()) return RequestCheck::NoAddress;
    for (const std::string& line : pageListOf(q.listText))
        if (links::hasOtherScheme(line)) return RequestCheck::BadScheme;
    // The lines get their "http://" in the engine.
    s.startUrl = q.listText;
    tasks::fillKinds(q, s);
    if (!tasks::anyKindWanted(q)) return RequestCheck::NoKind;
    tasks::fillSizeAndFolder(q, s);
    if (s.saveFolder.empty()) return RequestCheck::NoFolder;
    return RequestCheck::Ok;
}

void prepareSinglePage(const SinglePageRequest& request, Reporter& mainWindow) {
    TaskSettings& s = taskSettings();
    fillSinglePageSettings(request, s);

    mainWindow.setNewTaskMenuEnabled(false);
    tasks::setToolbarRunning(mainWindow);

    // A failure shows later, as the rows' "保存失败".
    makePath(s.saveFolder);
    // Half files of a run that was killed while it wrote.
    tasks::removeStaleTemporaryFiles(s.saveFolder);
    mainWindow.clearRows();

    RunState& st = runState();
    tasks::resetRunCounters(st);
}

}  // namespace pictorva::singlepage
