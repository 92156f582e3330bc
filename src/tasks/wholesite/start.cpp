#include "tasks/wholesite/start.h"

#include <algorithm>
#include <memory>

#include "app/appvalues.h"
#include "app/language.h"
#include "app/startup.h"
#include "links/links.h"
#include "links/url.h"
#include "links/userinfo.h"
#include "store/store.h"
#include "tasks/common/savefile.h"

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

std::string queueFileOf(const std::string& typedUrl) {
    // Named after the address as typed, not the prefixed one.
    return store::taskDatabasePathFor(appValues().taskDbFolder, typedUrl,
                                      store::kQueueFormatVersion);
}

namespace {

// The pictures an earlier walk's queue file names; none when there is no
// such file or it cannot be read.
std::vector<store::WalkPicture> namedPicturesOf(const std::string& queuePath) {
    std::vector<store::WalkPicture> pictures;
    store::Connection earlier;
    if (!store::openTaskDatabase(earlier, queuePath) || !store::allWalkPictures(earlier, pictures))
        pictures.clear();
    store::closeTaskDatabase(earlier);
    return pictures;
}

}  // namespace

tasks::StartResult startCrawl(const WholeSiteRequest& given, const tasks::NetworkChoice& network,
                              const std::function<bool()>& askResume) {
    std::shared_ptr<tasks::TaskRun> run = tasks::newRun(tasks::TaskKind::WholeSite);
    TaskSettings& s = run->settings;
    // The address's user-info is credentials: no name, row or list keeps it.
    WholeSiteRequest req = given;
    links::UserInfo info;
    req.typedUrl = links::withoutUserInfo(given.typedUrl, &info);
    if (const RequestCheck check = fillWholeSiteSettings(req, s); check != RequestCheck::Ok)
        return tasks::refusedStart(checkMessage(check), true);
    // Pages are queued in their canonical form, without fragment, so the
    // start page is not read twice when a page links back to it.
    auto canonicalOf = [](const std::string& address) {
        const std::string c = links::withoutFragment(links::canonicalUrl(address));
        return c.empty() ? address : c;
    };
    run->starts.push_back(canonicalOf(s.startUrl));
    for (const std::string& more : req.moreUrls) {
        if (more.empty()) continue;
        if (links::hasOtherScheme(more))
            return tasks::refusedStart(checkMessage(RequestCheck::BadScheme), true);
        const std::string c = canonicalOf(links::ensureHttpPrefix(more));
        if (std::find(run->starts.begin(), run->starts.end(), c) == run->starts.end())
            run->starts.push_back(c);
    }
    run->scope = req.scope;
    std::string error;
    // The settings file's patterns are checked here, the command line's before.
    if (tasks::WalkFilter filter; !filter.set(run->scope, run->starts, error))
        return tasks::refusedStart(fillIn(uiText("WholeSite", "正则表达式无效: %1"), {error}),
                                   true);
    if (!tasks::applyNetwork(*run, network, error)) return tasks::refusedStart(error, false);
    if (run->net.user.empty() && info.present) {
        run->net.user = info.user;
        run->net.password = info.password;
    }
    // Credentials go to the start site's host only.
    run->net.authSite = links::canonicalUrl(s.startUrl);

    tasks::StartResult started;
    s.taskDatabasePath = queueFileOf(req.typedUrl);
    started.queuePath = s.taskDatabasePath;
    store::Connection& queue = run->ownQueue;
    run->queue = &queue;
    if (run->scope.dryRun) {
        if (!store::openScratchTaskDatabase(queue)) error = store::lastError(queue);
        for (const std::string& page : run->starts)
            if (error.empty() && !store::seedQueue(queue, page)) error = store::lastError(queue);
        run->state.startError = error;
        run->state.siteStartUrl = s.startUrl;
        started.run = std::move(run);
        return started;
    }

    store::Connection& main = mainConnection();
    if (!main.isOpen()) openMainDatabase();
    store::rememberStartUrl(main, s.startUrl);

    long holder = 0;
    std::vector<store::WalkPicture> earlier;
    if (!store::lockTaskDatabase(queue, s.taskDatabasePath, &holder)) {
        // Another walk of this site is under way: its queue is neither
        // resumed nor rewritten.
        error = holder > 0 ? fillIn(uiText("WholeSite", "此站点正由进程 %1 下载"),
                                    {std::to_string(holder)})
                           : store::lastError(queue);
    } else {
        // A walk begun again gives each picture the name the walk before
        // gave it, whatever order it meets them in: two addresses of one
        // name must not swap files. Read once the file is to be replaced,
        // before it is (a resume reads them from the queue below).
        const std::string& path = s.taskDatabasePath;
        const auto askThenKeepNames = [&] {
            const bool resume = askResume && askResume();
            if (!resume) earlier = namedPicturesOf(path);
            return resume;
        };
        started.resumed = store::prepareTaskDatabase(path, askThenKeepNames, &error);
    }

    makePath(s.saveFolder);
    // Half files of a run that was killed while it wrote; a folder that
    // cannot be read counts as full, so its files are looked for.
    run->saveFolderWasEmpty = tasks::removeStaleTemporaryFiles(s.saveFolder);

    // A queue that cannot be used must not look like a finished walk: the
    // engine ends at once with the reason.
    if (error.empty() && !store::openTaskDatabase(queue, s.taskDatabasePath))
        error = store::lastError(queue);
    for (const std::string& page : run->starts)
        if (error.empty() && !store::seedQueue(queue, page)) error = store::lastError(queue);
    // The walk's folder is recorded at its fresh start (or first resume of
    // an older file); a resume fetches the pictures that failed before.
    std::string recorded;
    if (error.empty() &&
        (!started.resumed || (store::walkFolder(queue, recorded) && recorded.empty())) &&
        !store::setWalkFolder(queue, s.saveFolder))
        error = store::lastError(queue);
    // The names the walk gave stay its addresses', so a resume names every
    // picture as before whatever order it meets them in.
    std::vector<store::WalkPicture> known;
    if (error.empty() && started.resumed && !store::allWalkPictures(queue, known))
        error = store::lastError(queue);
    if (!started.resumed) known = std::move(earlier);
    for (const store::WalkPicture& p : known)
        if (!p.localName.empty())
            run->names.owner.insertIfAbsent(s.saveFolder + p.localName, p.address);
    // What failed comes from the same read, in found order.
    for (const store::WalkPicture& p : known) {
        if (!started.resumed || !error.empty() || !p.failed()) continue;
        tasks::PictureCandidate c;
        c.address = p.address;
        c.referer = p.referer;
        c.page = p.page;
        run->retry.push_back(std::move(c));
    }
    run->state.startError = error;
    run->state.siteStartUrl = s.startUrl;
    started.run = std::move(run);
    return started;
}

std::string crawlCaption(const tasks::StartResult& started) {
    // The site as the user knows it; its queue file's path is no concern of theirs.
    const std::string site = started.run ? started.run->settings.startUrl : std::string();
    return started.resumed ? fillIn(uiText("WholeSite", "%1 - %2 (续传)"), {baseTitle(), site})
                           : baseTitle() + " - " + site;
}

}  // namespace pictorva::wholesite
