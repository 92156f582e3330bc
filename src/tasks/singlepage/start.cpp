// Starting a single-page task, or the retry of failed pictures.
#include "app/appvalues.h"
#include "app/startup.h"
#include "links/url.h"
#include "links/userinfo.h"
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

namespace {

// The save folder and no half files of a run that was killed while it wrote.
void makeSaveFolder(const std::string& folder) {
    makePath(folder);
    tasks::removeStaleTemporaryFiles(folder);
}

}  // namespace

tasks::StartResult startSinglePage(const SinglePageRequest& given,
                                   const tasks::NetworkChoice& network) {
    std::shared_ptr<tasks::TaskRun> run = tasks::newRun(tasks::TaskKind::SinglePage);
    // A line's user-info is credentials (the first line's that has one):
    // no name or row keeps it.
    SinglePageRequest request = given;
    links::UserInfo info;
    std::string first;  // the first page, and the one whose user-info was taken
    std::string owner;
    std::string bareList;
    for (const std::string& line : pageListOf(given.listText)) {
        links::UserInfo own;
        const std::string bare = links::withoutUserInfo(line, &own);
        if (own.present && !info.present) {
            info = own;
            owner = bare;
        }
        if (first.empty()) first = bare;
        if (!bareList.empty()) bareList += "\r\n";
        bareList += bare;
    }
    if (info.present) request.listText = bareList;
    if (const RequestCheck check = fillSinglePageSettings(request, run->settings);
        check != RequestCheck::Ok)
        return tasks::refusedStart(checkMessage(check), true);
    std::string error;
    if (!tasks::applyNetwork(*run, network, error)) return tasks::refusedStart(error, false);
    // Credentials go to one host only: the one whose address carried them,
    // else the first page's.
    if (run->net.user.empty() && info.present) {
        run->net.user = info.user;
        run->net.password = info.password;
        run->net.authSite = links::canonicalUrl(links::ensureHttpPrefix(owner));
    }
    if (run->net.authSite.empty() && !first.empty())
        run->net.authSite = links::canonicalUrl(links::ensureHttpPrefix(first));
    makeSaveFolder(run->settings.saveFolder);
    tasks::StartResult started;
    started.run = std::move(run);
    return started;
}

tasks::StartResult startRetry(const std::vector<PictureRecord>& failed,
                              const tasks::NetworkChoice& network) {
    std::shared_ptr<tasks::TaskRun> run = tasks::newRun(tasks::TaskKind::SinglePage);
    std::string error;
    if (!tasks::applyNetwork(*run, network, error)) return tasks::refusedStart(error, false);
    TaskSettings& s = run->settings;
    s.wantedKinds = allKinds();
    s.sizeLimitOn = false;
    const std::string& first = failed.empty() ? std::string() : failed.front().localPath;
    const std::size_t slash = first.rfind('/');
    s.saveFolder = slash == std::string::npos ? appValues().pictureRoot + kPagesFolder
                                              : first.substr(0, slash + 1);
    for (const PictureRecord& r : failed) {
        tasks::PictureCandidate c;
        c.address = r.address;
        c.referer = r.referer;
        c.page = r.page;
        run->retry.push_back(std::move(c));
    }
    makeSaveFolder(s.saveFolder);
    tasks::StartResult started;
    started.run = std::move(run);
    return started;
}

}  // namespace pictorva::singlepage
