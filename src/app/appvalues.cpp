/*
 * Keeps the program's one shared AppValues object, built on first use, and composes the titles
 * from it.
 */
#include "app/appvalues.h"

#include "app/language.h"

namespace pictorva {

AppValues& appValues() {
    static AppValues values;
    return values;
}

std::string baseTitle() {
    return appValues().softwareName + " v" + appValues().versionText;
}

std::string startupTitle() {
    return fillIn(uiText("Program", "%1 - 能将美女图片站一键下载的超强软件"), {baseTitle()});
}

}  // namespace pictorva
