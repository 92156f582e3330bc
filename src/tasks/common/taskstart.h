// The checks every task start shares, and the main-window changes every
// task makes at its start and its end.
#pragma once

#include <QtGlobal>
#include <string>

#include "app/reporter.h"
#include "app/run.h"

namespace pictorva::tasks {

// Shown by every task window whose start would run over a task already
// running; taskRunningNotice() gives it in the program's language.
inline constexpr const char* kTaskRunningNotice =
    QT_TRANSLATE_NOOP("TaskStart", "已有任务正在运行,请等它结束后再新建任务");
std::string taskRunningNotice();

// What the whole-site and single-page windows collect besides their addresses.
struct PictureChoice {
    KindSet wantedKinds = 0;
    bool sizeLimitOn = false;
    std::string minSizeText, maxSizeText;  // their leading numbers, truncated
    std::string saveFolder;                // a final "/" is added when missing
};

// What a task window's checks (and the command line's) can find, in the
// order they are made.
enum class RequestCheck { Ok, NoAddress, BadScheme, NoKind, NoFolder };

// The message of a failed check ("" for Ok), in the program's language.
std::string checkMessage(RequestCheck check);

bool anyKindWanted(const PictureChoice& choice);
void fillKinds(const PictureChoice& choice, TaskSettings& settings);
// The size window (bounds taken whether or not it is on, not compared) and
// the save folder with its final "/".
void fillSizeAndFolder(const PictureChoice& choice, TaskSettings& settings);

// New-task buttons off, pause and open-folder on.
void setToolbarRunning(Reporter& mainWindow);
// The three new-task buttons on again; the others keep their state.
void giveNewTaskButtonsBack(Reporter& mainWindow);

}  // namespace pictorva::tasks
