/*
 * Builds the widgets the task windows share at fixed pixel places, and moves their states to and
 * from the settings. Each widget is created under the parent it is handed, and Qt deletes it with
 * that parent, so the returned pointers are borrowed. A window builds a row with an add function,
 * loads stored values into it, and later reads or writes them back; the kind functions all walk
 * the picture table by the same index, so a box and its table entry stay paired. Key handling runs
 * apart from this, through an event filter that lives as long as its window.
 */
#include "tasks/common/forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <cstdlib>

#include "app/settings.h"

namespace pictorva::forms {

namespace {

void nameIt(QWidget* widget, const char* name) {
    if (name != nullptr && *name != '\0') widget->setObjectName(QString::fromUtf8(name));
}

// The room for text in the combo's edit field: the style's field, less the
// line edit's own margins (2 pixels a side, and the cursor).
int textRoom(const QComboBox* c) {
    // The option is filled by hand because initFrom copies only general widget state; without
    // editable and frame the style would lay out a different kind of combo.
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = true;
    option.frame = true;
    option.rect = QRect(QPoint(0, 0), c->size());
    const QRect field =
        c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    const QMargins m = c->lineEdit() != nullptr ? c->lineEdit()->textMargins() : QMargins();
    // A field 40 pixels wide with no text margins leaves 40 - 4 - 1 = 35 for the text.
    return field.width() - m.left() - m.right() - 2 * 2 - 1;
}

// One filter object serves both the window and the list, telling them apart by the watched
// pointer. It is a child of the window, so it and the start callback go when the window does.
class TaskKeys : public QObject {
  public:
    TaskKeys(QWidget* window, std::function<void()> start, QWidget* multiline)
        : QObject(window), window_(window), start_(std::move(start)), multiline_(multiline) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Tested before the window so the list's own rules come first. Returning false hands the
        // key on to the list; one the list ignores travels up to its parents and can meet this
        // filter again as the window's key. With no list the pointer is null and the branch is
        // never entered.
        if (watched == multiline_) {
            // The list keeps Enter for its lines and Tab for the focus chain.
            if (enter && (key->modifiers() & Qt::ControlModifier)) {
                start_();
                return true;
            }
            auto* edit = qobject_cast<QPlainTextEdit*>(multiline_);
            // The modifiers must be exactly Ctrl, so Ctrl+Shift+Tab is left alone.
            if (edit != nullptr && key->key() == Qt::Key_Tab &&
                key->modifiers() == Qt::ControlModifier) {
                edit->insertPlainText(QStringLiteral("\t"));
                return true;
            }
            return false;
        }
        if (watched != window_) return false;
        if (enter) {
            // A check box is a QAbstractButton too; it is ruled out so that Enter on one starts
            // the task instead of toggling it.
            if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                button != nullptr && window_->isAncestorOf(button) &&
                qobject_cast<QCheckBox*>(button) == nullptr) {
                button->click();
            } else {
                start_();
            }
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            window_->close();
            return true;
        }
        return false;
    }

  private:
    QWidget* window_;
    std::function<void()> start_;
    QWidget* multiline_;
};

}  // namespace

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title, int x, int y, int w,
                    int h) {
    auto* g = new QGroupBox(title, parent);
    nameIt(g, name);
    g->setGeometry(x, y, w, h);
    return g;
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    return l;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, bool checked, int x,
                    int y, int w, int h) {
    auto* c = new QCheckBox(text, parent);
    nameIt(c, name);
    c->setChecked(checked);
    c->setGeometry(x, y, w, h);
    return c;
}

QComboBox* editableCombo(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* c = new QComboBox(parent);
    nameIt(c, name);
    c->setEditable(true);
    // Typing must not add items to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    // The size has to be set before the fitting below, since textRoom measures from the combo's
    // current size.
    c->setGeometry(x, y, w, h);
    if (w < 100) {
        // The 56-pixel boxes must show "30000" whole, in whatever style and
        // font the desktop gives.
        c->lineEdit()->setTextMargins(0, 0, 0, 0);
        QFont f = c->font();
        const QString widest = QStringLiteral("30000");
        // Goes down half a point at a time: from 9 it tries 8.5, then 8, and ends at 5 even if the
        // text still does not fit. A font sized in pixels reports -1 points, so the loop leaves it
        // as it is.
        for (double size = f.pointSizeF(); size > 5 && !showsWhole(c, widest); size -= 0.5) {
            f.setPointSizeF(size - 0.5);
            c->setFont(f);
        }
    }
    return c;
}

bool showsWhole(const QComboBox* c, const QString& text) {
    // The line edit's font is the one the text is drawn in; setFont on the combo passes down to
    // it, which is how each step of the fitting loop shows up here.
    const QFontMetrics metrics(c->lineEdit() != nullptr ? c->lineEdit()->font() : c->font());
    return metrics.horizontalAdvance(text) <= textRoom(c);
}

// The callback is kept for the window's lifetime, so whatever it captures must last as long.
void handleTaskKeys(QWidget* window, std::function<void()> start, QWidget* multiline) {
    auto* keys = new TaskKeys(window, std::move(start), multiline);
    window->installEventFilter(keys);
    if (multiline != nullptr) multiline->installEventFilter(keys);
}

void clearStatus(Reporter& mainWindow) {
    // Counts through the parts as integers with both ends included, so the constants between the
    // two must stay consecutive.
    for (int part = status::Activity; part <= status::Pending; ++part)
        mainWindow.setStatus(part, "");
}

void notice(QWidget* parent, const std::string& message, QWidget* focus) {
    QMessageBox box(QMessageBox::Information, QCoreApplication::translate("Forms", "提示"),
                    QString::fromStdString(message), QMessageBox::Ok, parent);
    // Blocks in its own event loop until the box is closed. The focus is set afterwards, and its
    // widget must still exist by then.
    box.exec();
    if (focus != nullptr) focus->setFocus();
}

KindChecks addKindRow(QWidget* group) {
    KindChecks checks{};
    for (std::size_t i = 0; i < kKindCount; ++i) {
        const KindInfo& k = pictureKinds()[i];
        const std::string name = std::string(k.cliName) + "Check";
        // Boxes stand 74 pixels apart and are 70 wide, so the third (i = 2) starts at 14 + 148 =
        // 162, with 4 pixels between neighbours.
        checks[i] = checkBox(group, name.c_str(), QString::fromUtf8(k.label), k.wantedByDefault,
                             14 + static_cast<int>(i) * 74, 28, 70, 16);
    }
    return checks;
}

// With no box ticked the result is 0, the empty set.
KindSet checkedKinds(const KindChecks& checks) {
    KindSet set = 0;
    for (std::size_t i = 0; i < kKindCount; ++i)
        if (checks[i]->isChecked()) set |= kindBit(pictureKinds()[i].kind);
    return set;
}

void readKindChecks(const KindChecks& checks, const std::string& prefix) {
    for (std::size_t i = 0; i < kKindCount; ++i) {
        // The key is built from the entry's settings number, not its position, so reordering the
        // table does not mix up stored choices.
        const std::string key = prefix + std::to_string(pictureKinds()[i].settingsNumber);
        // The box's present state is passed as the fallback, so this belongs after addKindRow has
        // set the defaults.
        checks[i]->setChecked(readFlag(key, checks[i]->isChecked()));
    }
}

void writeKindChecks(const KindChecks& checks, const std::string& prefix) {
    for (std::size_t i = 0; i < kKindCount; ++i)
        writeFlag(prefix + std::to_string(pictureKinds()[i].settingsNumber),
                  checks[i]->isChecked());
}

QSpinBox* addJobsBox(QWidget* parent, int x, int y) {
    QLabel* name = label(parent, QCoreApplication::translate("Forms", "同时下载"), x, y, 56, 22);
    auto* box = new QSpinBox(parent);
    box->setObjectName("jobsBox");
    box->setRange(1, 16);
    // The settings key is data: the same in every language.
    box->setValue(std::clamp(std::atoi(readSetting("同时下载", "4").c_str()), 1, 16));
    box->setSuffix(QCoreApplication::translate("Forms", " 张"));
    box->setToolTip(QCoreApplication::translate("Forms", "同时下载的图片数 (1 为逐张下载)"));
    box->setGeometry(x + 58, y, 62, 22);
    // A translation longer than the Chinese widens the pair instead of being cut.
    if (name->sizeHint().width() > name->width()) {
        name->resize(name->sizeHint().width(), name->height());
        // right() is the last pixel inside the label, so + 3 keeps the usual gap of 2: a label at
        // 10 widened to 80 ends at 89 and the box starts at 92.
        box->move(name->geometry().right() + 3, y);
    }
    if (box->sizeHint().width() > box->width()) box->resize(box->sizeHint().width(), box->height());
    return box;
}

void writeJobs(const QSpinBox* box) {
    // value() is the bare number without the suffix, under the key addJobsBox reads.
    writeSetting("同时下载", std::to_string(box->value()));
}

SizeLimitRow addSizeLimitRow(QWidget* group) {
    SizeLimitRow row;
    row.sizeLimitCheck =
        checkBox(group, nullptr, QCoreApplication::translate("Forms", "图片大小限定"), false, 13,
                 33, 107, 16);
    row.minSizeCombo = editableCombo(group, nullptr, 131, 32, 56, 20);
    // Offers 0 to 10 singly, then 20 to 100 in tens; other values can be typed.
    for (int i = 0; i <= 10; ++i) row.minSizeCombo->addItem(QString::number(i));
    for (int i = 20; i <= 100; i += 10) row.minSizeCombo->addItem(QString::number(i));
    label(group, "KB ≤", 193, 26, 40, 32);
    row.onlySaveLabel =
        label(group, QCoreApplication::translate("Forms", "只保存图片"), 235, 26, 73, 32);
    label(group, "≤", 313, 26, 19, 32);
    row.maxSizeCombo = editableCombo(group, nullptr, 332, 32, 56, 20);
    row.maxSizeCombo->addItems({"1000", "2000", "3000"});
    label(group, "KB", 395, 26, 19, 32);
    label(group, QCoreApplication::translate("Forms", "(只保存符合的图片)"), 414, 34, 109, 19);
    return row;
}

// Nothing here connects this to the check box: the caller runs it after building the row and again
// when the box changes.
void applySizeLimitState(const SizeLimitRow& row) {
    const bool on = row.sizeLimitCheck->isChecked();
    row.minSizeCombo->setEnabled(on);
    row.maxSizeCombo->setEnabled(on);
    // Off, the theme's text colour (black would vanish in a dark theme).
    const QWidget* group = row.onlySaveLabel->parentWidget();
    QPalette p = row.onlySaveLabel->palette();
    // The colour comes from the group because the label's own palette may still hold the red set
    // by an earlier call.
    p.setColor(QPalette::WindowText,
               on ? QColor(255, 0, 0) : group->palette().color(QPalette::WindowText));
    row.onlySaveLabel->setPalette(p);
    // Qt ignores a focus request to a disabled widget, so this must follow the enabling above and
    // has no effect while the limit is off.
    row.minSizeCombo->setFocus();
}

}  // namespace pictorva::forms
