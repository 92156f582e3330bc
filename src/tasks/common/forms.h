// The form pieces the task windows share: widgets placed at fixed pixel
// geometry, the information notice, and the picture size-limit row.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <string>

#include "app/kinds.h"
#include "app/reporter.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace pictorva::forms {

// A null or empty name leaves the object name unset. The texts come
// translated (tr() of the window).
QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title, int x, int y, int w,
                    int h);
QLabel* label(QWidget* parent, const QString& text, int x, int y, int w, int h);
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, bool checked, int x,
                    int y, int w, int h);
// Editable; a box narrower than 100 pixels gets a font small enough for its
// edit field, as the style draws it, to show five digits whole.
QComboBox* editableCombo(QWidget* parent, const char* name, int x, int y, int w, int h);
// Whether the combo's edit field shows text whole, as its style lays it out.
bool showsWhole(const QComboBox* combo, const QString& text);

// The keys of a task window: Enter starts the task (Enter on a focused
// button presses that button), Escape closes the window. Enter inside
// multiline (a list of addresses) is a new line there; Ctrl+Enter starts.
void handleTaskKeys(QWidget* window, std::function<void()> start, QWidget* multiline = nullptr);

// Status parts 1 to 4 emptied: a new task's counters and texts start clean.
void clearStatus(Reporter& mainWindow);

// The modal "提示" box; focus, when given, gets the focus once it is closed.
// The message comes translated.
void notice(QWidget* parent, const std::string& message, QWidget* focus = nullptr);

// One check box per picture kind, in the table's order, named "<kind>Check"
// ("jpgCheck"), spread over the "图片下载设置" group's row.
using KindChecks = std::array<QCheckBox*, kKindCount>;
KindChecks addKindRow(QWidget* group);
KindSet checkedKinds(const KindChecks& checks);
// The boxes from and to the settings keys prefix + n ("Aset1"...).
void readKindChecks(const KindChecks& checks, const std::string& prefix);
void writeKindChecks(const KindChecks& checks, const std::string& prefix);

// "同时下载": how many pictures are under way at once (1 to 16), from and to
// the settings key of the same name; a label and a spin box at x, y.
QSpinBox* addJobsBox(QWidget* parent, int x, int y);
void writeJobs(const QSpinBox* box);

// The "图片大小限定" row of a save-settings group box.
struct SizeLimitRow {
    QCheckBox* sizeLimitCheck = nullptr;
    QComboBox* minSizeCombo = nullptr;
    QComboBox* maxSizeCombo = nullptr;
    QLabel* onlySaveLabel = nullptr;
};

// Builds the row inside group at its fixed places, unnamed.
SizeLimitRow addSizeLimitRow(QWidget* group);

// The bounds are editable only while the limit is on, and the label turns red
// to say so; the focus goes to the lower bound.
void applySizeLimitState(const SizeLimitRow& row);

}  // namespace pictorva::forms
