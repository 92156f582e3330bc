// Starting an image search: keyword, depth, save folder on a run of its own.
#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "tasks/common/savefile.h"
#include "tasks/imagesearch/imagesearch.h"
#include "text/text.h"

namespace pictorva::imagesearch {

namespace {

// Drops ASCII spaces and the full-width space U+3000, given here as its UTF-8 bytes, so a keyword
// typed with either kind leads to the same folder name.
std::string withoutSpaces(std::string_view s) {
    return text::replaceAll(text::replaceAll(s, " ", ""), "\xE3\x80\x80", "");
}

}  // namespace

// The network choice is applied first, so a refused start leaves no folder behind. The keyword is
// searched for exactly as typed; only the folder name made from it loses its spaces.
tasks::StartResult startImageSearch(const std::string& keywordText, const std::string& depthText,
                                    const tasks::NetworkChoice& network,
                                    const std::string& saveFolder) {
    std::shared_ptr<tasks::TaskRun> run = tasks::newRun(tasks::TaskKind::ImageSearch);
    std::string error;
    if (!tasks::applyNetwork(*run, network, error)) return tasks::refusedStart(error, false);
    RunState& st = run->state;
    st.searchKeyword = keywordText;
    st.searchPageCount = text::truncateToInt(text::leadingNumber(depthText));
    run->searchHost = imageSearchHost();
    const std::string& root = appValues().pictureRoot;
    run->settings.saveFolder =
        saveFolder.empty() ? root + withoutSpaces(keywordText) + "/" : saveFolder;
    // The Pictures folder itself may be missing on a fresh account.
    makePath(root);
    // The keyword's folder lies directly under root, which exists by now. A folder given by the
    // caller may lie anywhere, so its whole path is made.
    if (saveFolder.empty())
        makeFolder(run->settings.saveFolder);
    else
        makePath(run->settings.saveFolder);
    // Done before the run is handed out, while its engine has not yet written anything there.
    tasks::removeStaleTemporaryFiles(run->settings.saveFolder);
    tasks::StartResult started;
    started.run = std::move(run);
    return started;
}

}  // namespace pictorva::imagesearch
