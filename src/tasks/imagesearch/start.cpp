// Starting an image search: the front end's records.
#include "app/appvalues.h"
#include "app/startup.h"
#include "app/state.h"
#include "tasks/common/savefile.h"
#include "tasks/imagesearch/imagesearch.h"
#include "text/text.h"

namespace pictorva::imagesearch {

namespace {

std::string withoutSpaces(std::string_view s) {
    return text::replaceAll(text::replaceAll(s, " ", ""), "\xE3\x80\x80", "");
}

}  // namespace

void prepareImageSearch(const std::string& keywordText, const std::string& depthText) {
    RunState& st = runState();
    TaskSettings& s = taskSettings();
    st.searchKeyword = keywordText;
    st.searchPageCount = text::truncateToInt(text::leadingNumber(depthText));
    const std::string& root = appValues().pictureRoot;
    s.saveFolder = root + withoutSpaces(keywordText) + "/";
    // The Pictures folder itself may be missing on a fresh account.
    makePath(root);
    makeFolder(s.saveFolder);
    tasks::removeStaleTemporaryFiles(s.saveFolder);
    setPauseRequested(st, false);
    st.stopRequested = false;
}

}  // namespace pictorva::imagesearch
