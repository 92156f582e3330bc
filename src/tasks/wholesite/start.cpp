#include "tasks/wholesite/start.h"

#include "app/appvalues.h"
#include "app/language.h"
#include "app/startup.h"
#include "app/state.h"
#include "links/links.h"
#include "links/url.h"
#include "store/store.h"
#include "tasks/common/savefile.h"
#include "tasks/common/taskstart.h"

namespace pictorva::wholesite {

RequestCheck fillWholeSiteSettings(const WholeSiteRequest& req, TaskSettings& s) {
    if (req.typedUrl.empty()) return RequestCheck::NoAddress;
    // "ftp://host/" would become "http://ftp://host/" and a queue named after it.
    if (links::hasOtherScheme(req.typedUrl)) return RequestCheck::BadScheme;
    s.startUrl = links::ensureHttpPrefix(req.typedUrl);
    tasks::fillKinds(req, s);
    if (!tasks::anyKindWanted(req)) return RequestCheck::NoKind;
    tasks::fillSizeAndFolder(req, s);
    if (req.saveFolder.empty()) return RequestCheck::NoFolder;
    return RequestCheck::Ok;
}

PreparedCrawl prepareCrawl(const WholeSiteRequest& req, Reporter& mainWindow,
                           const std::function<bool()>& askResume) {
    const AppValues& app = appValues();
    TaskSettings& s = taskSettings();
    RunState& st = runState();

    s.startUrl = links::ensureHttpPrefix(req.typedUrl);
    tasks::fillKinds(req, s);
    tasks::fillSizeAndFolder(req, s);

    store::Connection& main = mainConnection();
    if (!main.isOpen()) openMainDatabase();
    store::rememberStartUrl(main, s.startUrl);

    // The queue file is named after the address as typed, not the prefixed one.
    s.taskDatabasePath =
        store::taskDatabasePathFor(app.taskDbFolder, req.typedUrl, store::kQueueFormatVersion);
    // A file still open from an earlier walk must not be overwritten under it.
    store::closeTaskDatabase(taskConnection());
    PreparedCrawl prepared;
    prepared.taskDatabasePath = s.taskDatabasePath;
    std::string error;
    long holder = 0;
    if (!store::lockTaskDatabase(taskConnection(), s.taskDatabasePath, &holder)) {
        // Another walk of this site is under way: its queue is neither
        // resumed nor rewritten.
        error = holder > 0 ? fillIn(uiText("WholeSite", "此站点正由进程 %1 下载"),
                                    {std::to_string(holder)})
                           : store::lastError(taskConnection());
    } else {
        prepared.resumed = store::prepareTaskDatabase(s.taskDatabasePath, askResume, &error);
    }
    mainWindow.setCaption(prepared.resumed ? fillIn(uiText("WholeSite", "%1 - %2 (续传)"),
                                                    {baseTitle(), s.taskDatabasePath})
                                           : baseTitle() + " - " + s.taskDatabasePath);

    mainWindow.setNewTaskMenuEnabled(false);
    tasks::setToolbarRunning(mainWindow);

    makePath(s.saveFolder);
    // Half files of a run that was killed while it wrote.
    tasks::removeStaleTemporaryFiles(s.saveFolder);
    mainWindow.clearRows();

    // A pause given after an earlier task ended does not carry over.
    tasks::resetRunCounters(st);

    // A queue that cannot be used must not look like a finished walk: the
    // engine ends at once with the reason.
    store::Connection& queue = taskConnection();
    if (error.empty() && !store::openTaskDatabase(queue, s.taskDatabasePath))
        error = store::lastError(queue);
    // Pages are queued in their canonical form, without fragment, so the
    // start page is not read twice when a page links back to it.
    const std::string canonical = links::withoutFragment(links::canonicalUrl(s.startUrl));
    if (error.empty() && !store::seedQueue(queue, canonical.empty() ? s.startUrl : canonical))
        error = store::lastError(queue);
    st.startError = error;

    st.siteStartUrl = s.startUrl;
    return prepared;
}

}  // namespace pictorva::wholesite
