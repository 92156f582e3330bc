// Starting a single-page task, or the retry of failed pictures.
#include "app/appvalues.h"
#include "app/startup.h"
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

namespace {

// The save folder and no half files of a run that was killed while it wrote.
void makeSaveFolder(const std::string& folder) {
    makePath(folder);
    tasks::removeStaleTemporaryFiles(folder);
}

}  // namespace

tasks::StartResult startSinglePage(const SinglePageRequest& request,
                                   const tasks::NetworkChoice& network) {
    std::shared_ptr<tasks::TaskRun> run = tasks::newRun(tasks::TaskKind::SinglePage);
    if (const RequestCheck check = fillSinglePageSettings(request, run->settings);
        check != RequestCheck::Ok)
        return tasks::refusedStart(checkMessage(check), true);
    std::string error;
    if (!tasks::applyNetwork(*run, network, error)) return tasks::refusedStart(error, false);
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
