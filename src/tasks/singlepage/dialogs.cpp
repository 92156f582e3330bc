/*
 * Implements the windows that collect page addresses and start single-page downloads, and the
 * restart of failed pictures. The task window owns the address list; the batch generator and the
 * clipboard import add to it through appendBatch and appendToList while they keep that window
 * disabled. Starting checks the request, creates the run, puts the main window in its running
 * state and hands the run to the worker thread. Batches are inserted in steps from the event loop,
 * and no start is possible until the last step is done. The task window and the generator load
 * their fields when built and store them when destroyed.
 */
#include "tasks/singlepage/dialogs.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <set>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "links/links.h"
#include "tasks/common/eventtexts.h"
#include "tasks/common/forms.h"
#include "tasks/common/picturestep.h"
#include "tasks/common/taskstart.h"
#include "tasks/registry/tasks.h"
#include "tasks/singlepage/batch.h"
#include "tasks/singlepage/clipboardreader.h"
#include "tasks/singlepage/htmlformat.h"
#include "tasks/singlepage/singlepage.h"
#include "text/text.h"

namespace pictorva::singlepage {
namespace {

// This and its counterpart below convert as UTF-8 in both directions, so Chinese text survives the
// trip between widgets and the rest of the program.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string s(const QString& q) {
    return q.toStdString();
}

template <class W, class... Args>
W* place(QWidget* parent, int x, int y, int w, int h, Args&&... args) {
    // The parent goes last, after the widget's own arguments, as Qt's constructors take it. It
    // also makes the parent the owner, so these widgets are never deleted by hand.
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setGeometry(x, y, w, h);
    return widget;
}

using forms::label;

}  // namespace

// ---- the task window ----

SinglePageTaskDialog::SinglePageTaskDialog(QWidget* owner, Reporter& mainWindow)
    : QWidget(owner, Qt::Window), mainWindow_(mainWindow) {
    setWindowTitle(tr("新建单页图片下载任务"));
    setGeometry(50, 50, 581, 467);
    setFixedSize(581, 467);

    urlGroup = forms::groupBox(this, nullptr, tr("网址设置"), 12, 13, 544, 171);
    urlLabel = label(urlGroup, tr("请输入要下载的单页网址"), 16, 18, 167, 32);
    urlHintLabel = label(urlGroup, tr("(可输入1个或多个网址)"), 184, 23, 140, 24);
    batchGenerateButton = place<QPushButton>(urlGroup, 382, 23, 71, 24, tr("批量生成"));
    importPagesButton = place<QPushButton>(urlGroup, 456, 23, 71, 24, tr("导入分页"));
    pageListEdit = place<QPlainTextEdit>(urlGroup, 17, 54, 509, 96);
    // Tab moves on (a tab in an address ends up in the folder name); Ctrl+Tab
    // still types one.
    pageListEdit->setTabChangesFocus(true);
    // Examples only: shown while the list is empty, never fetched or appended to.
    pageListEdit->setPlaceholderText(q(text::replaceAll(kExampleList, "\r\n", "\n")));

    kindGroup = forms::groupBox(this, nullptr, tr("图片下载设置"), 13, 194, 544, 64);
    kindChecks = forms::addKindRow(kindGroup);

    saveGroup = forms::groupBox(this, nullptr, tr("图片保存设置"), 13, 265, 544, 111);
    const forms::SizeLimitRow sizeRow = forms::addSizeLimitRow(saveGroup);
    sizeLimitCheck = sizeRow.sizeLimitCheck;
    minSizeCombo = sizeRow.minSizeCombo;
    maxSizeCombo = sizeRow.maxSizeCombo;
    onlySaveLabel = sizeRow.onlySaveLabel;
    label(saveGroup, tr("图片的保存目录"), 14, 62, 102, 32);
    saveFolderEdit = place<QLineEdit>(saveGroup, 131, 68, 390, 22);

    jobsBox = forms::addJobsBox(this, 17, 393);
    startDownloadButton = place<QPushButton>(this, 297, 389, 113, 31, tr("开始下载(&S)"));
    cancelButton = place<QPushButton>(this, 422, 389, 113, 31, tr("取消(&E)"));

    // Initialise.
    saveFolderEdit->setText(q(appValues().pictureRoot + kPagesFolder));
    forms::readKindChecks(kindChecks, "Cset");
    // The box's present state serves as the default, so without a stored value it stays as
    // addSizeLimitRow made it.
    sizeLimitCheck->setChecked(readFlag("Cset5", sizeLimitCheck->isChecked()));
    minSizeCombo->setCurrentText(q(readSetting("Dset2", "0")));
    maxSizeCombo->setCurrentText(q(readSetting("Dset3", "30000")));
    // Needed once by hand: setChecked does not emit clicked, the signal that updates the row later
    // on.
    applySizeLimitState();
    pageListEdit->setFocus();

    // Connected after the example text, so the default folder stays until
    // the list is edited.
    connect(pageListEdit, &QPlainTextEdit::textChanged, this,
            &SinglePageTaskDialog::folderFromList);
    connect(sizeLimitCheck, &QCheckBox::clicked, this, &SinglePageTaskDialog::applySizeLimitState);
    connect(batchGenerateButton, &QPushButton::clicked, this,
            &SinglePageTaskDialog::openBatchGenerator);
    connect(importPagesButton, &QPushButton::clicked, this,
            &SinglePageTaskDialog::openPaginationImport);
    connect(startDownloadButton, &QPushButton::clicked, this, &SinglePageTaskDialog::startDownload);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    forms::handleTaskKeys(
        this, [this] { startDownload(); }, pageListEdit);
}

// The choices are stored however the window goes away, cancelled or started, under the keys the
// constructor reads. The child widgets still exist here, as QWidget deletes them only after this
// body.
SinglePageTaskDialog::~SinglePageTaskDialog() {
    forms::writeKindChecks(kindChecks, "Cset");
    writeFlag("Cset5", sizeLimitCheck->isChecked());
    forms::writeJobs(jobsBox);
    writeSetting("Dset2", s(minSizeCombo->currentText()));
    writeSetting("Dset3", s(maxSizeCombo->currentText()));
}

std::string SinglePageTaskDialog::listText() const {
    // The editor separates lines with "\n", while the list parsers and the generators work with
    // "\r\n"; appendToList converts the other way.
    return text::replaceAll(s(pageListEdit->toPlainText()), "\n", "\r\n");
}

void SinglePageTaskDialog::appendToList(const std::string& added) {
    // A cursor of its own on the document leaves the user's caret and selection in the editor
    // alone. The insertion emits textChanged, so the save folder is worked out again.
    QTextCursor cursor(pageListEdit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(q(text::replaceAll(added, "\r\n", "\n")));
}

void SinglePageTaskDialog::applySizeLimitState() {
    forms::applySizeLimitState({sizeLimitCheck, minSizeCombo, maxSizeCombo, onlySaveLabel});
}

// Takes a copy of the range, because the dialog that made it closes while steps are still to come.
// The list turns read-only and the buttons go off, so nothing can edit or start a half-filled list
// between two steps.
void SinglePageTaskDialog::appendBatch(const BatchRange& range) {
    batch_ = range;
    batchDone_ = 0;
    pageListEdit->setReadOnly(true);
    for (QPushButton* b : {startDownloadButton, batchGenerateButton, importPagesButton})
        b->setEnabled(false);
    appendBatchStep();
}

void SinglePageTaskDialog::appendBatchStep() {
    if (!batch_) return;
    // The last step takes what is left. If kAddressesPerStep were 1000, 2500 addresses would go in
    // as 1000, 1000 and 500; an empty range inserts nothing and finishes in this first call.
    const long long n = std::min(kAddressesPerStep, batch_->count() - batchDone_);
    QTextCursor cursor(pageListEdit->document());
    cursor.movePosition(QTextCursor::End);
    {
        // The folder follows the whole list once, not every step of it.
        const QSignalBlocker quiet(pageListEdit);
        cursor.insertText(q(text::replaceAll(batch_->listText(batchDone_, n), "\r\n", "\n")));
    }
    batchDone_ += n;
    if (batchDone_ < batch_->count()) {
        // A zero timer returns to the event loop before the next step, which keeps the windows
        // responsive during a long batch. With this as its context, the timer does not fire once
        // the window is gone.
        QTimer::singleShot(0, this, &SinglePageTaskDialog::appendBatchStep);
        return;
    }
    // An empty batch_ marks the end of the batch, so it is cleared before the controls come back.
    batch_.reset();
    pageListEdit->setReadOnly(false);
    for (QPushButton* b : {startDownloadButton, batchGenerateButton, importPagesButton})
        b->setEnabled(true);
    // The blocked signals of the steps left the folder untouched, so it is brought up to date
    // here.
    folderFromList();
}

// Runs at each change of the list and overwrites the folder box, including a folder typed by hand,
// so a folder of one's own has to be entered after the addresses.
void SinglePageTaskDialog::folderFromList() {
    ++folderUpdates_;
    // The first line alone, as the whole list's text would give it: a long
    // list costs no more than a short one on every keystroke.
    QString first = pageListEdit->document()->firstBlock().text();
    // toPlainText would turn these non-breaking spaces into plain ones and a line separator into a
    // line break. Doing both here gives the same first line that listText hands to the run.
    first.replace(QChar::Nbsp, QLatin1Char(' '));
    // indexOf gives -1 when there is no separator, and truncating to that would empty the text;
    // the full size leaves it as it is.
    first.truncate(first.indexOf(QChar::LineSeparator) < 0 ? first.size()
                                                           : first.indexOf(QChar::LineSeparator));
    saveFolderEdit->setText(q(appValues().pictureRoot + links::siteFolderNameOf(s(first)) + "/"));
}

void SinglePageTaskDialog::startDownload() {
    // The buttons are off during a batch, but the keyboard and startPages reach this method
    // without them.
    if (appending()) return;
    // A window opened before another task started must not touch the records
    // or the list that the running engine is using.
    if (mainWindow_.taskRunning()) {
        forms::notice(this, tasks::taskRunningNotice(), startDownloadButton);
        return;
    }
    // The run reads it from the settings as it starts.
    forms::writeJobs(jobsBox);
    SinglePageRequest request;
    request.listText = listText();
    request.wantedKinds = forms::checkedKinds(kindChecks);
    request.sizeLimitOn = sizeLimitCheck->isChecked();
    request.minSizeText = s(minSizeCombo->currentText());
    request.maxSizeText = s(maxSizeCombo->currentText());
    request.saveFolder = s(saveFolderEdit->text());

    // Filled only to learn whether the request holds and which field is at fault. The run itself
    // is made from request by startSinglePage.
    TaskSettings checked;
    const RequestCheck check = fillSinglePageSettings(request, checked);
    if (check != RequestCheck::Ok) {
        // The notice is tied to the field to correct: the list for a missing address, the first
        // kind box when no kind is ticked, otherwise the save folder. The casts give the branches
        // one common type.
        QWidget* offending = check == RequestCheck::NoAddress ? static_cast<QWidget*>(pageListEdit)
                             : check == RequestCheck::NoKind
                                 ? static_cast<QWidget*>(kindChecks.front())
                                 : static_cast<QWidget*>(saveFolderEdit);
        forms::notice(this, checkMessage(check), offending);
        return;
    }
    const tasks::StartResult started = startSinglePage(request, tasks::windowNetwork());
    // The request has passed its checks by now, but the start can still be refused. The window
    // stays open with its input, and the main window has not been touched.
    if (!started.run) {
        forms::notice(this, started.refusal, pageListEdit);
        return;
    }
    // The title names the program and the pages, as a walk's names its site.
    std::vector<std::string> pages;
    // Blank lines and surrounding spaces are left out, so the caption names and counts real
    // entries only.
    for (const std::string& line : pageListOf(request.listText))
        if (const QString page = q(line).trimmed(); !page.isEmpty()) pages.push_back(s(page));
    if (!pages.empty()) {
        mainWindow_.setCaption(pages.size() == 1 ? baseTitle() + " - " + pages.front()
                                                 : s(tr("%1 - %2 等 %3 个网页")
                                                         .arg(q(baseTitle()), q(pages.front()))
                                                         .arg(pages.size())));
    }
    // The rows and status are cleared before the worker starts. Afterwards, clearing could wipe
    // the certificate warning that startInWindow sets or the first reports of the engine.
    tasks::showRunning(mainWindow_);
    forms::clearStatus(mainWindow_);
    tasks::startInWindow(started.run, mainWindow_);
    QCoreApplication::processEvents();
    close();
}

namespace {

// Blocks the task window alone, as a dialog box owned by it does: the main
// window stays usable meanwhile (a running task can still be paused).
void showOverOwner(QWidget* owner, QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    // Disabling the owner does the blocking in place of modality, so it has to be undone when the
    // dialog goes.
    owner->setEnabled(false);
    // A child window may be enabled while its owner is disabled.
    dialog->setEnabled(true);
    // The destroyed signal, together with deletion on close, covers every way out of the dialog:
    // its buttons, Escape and the title bar. Tied to one button, it could leave the task window
    // disabled.
    QObject::connect(dialog, &QObject::destroyed, owner, [owner] { owner->setEnabled(true); });
    dialog->show();
    dialog->activateWindow();
}

}  // namespace

void SinglePageTaskDialog::openBatchGenerator() {
    showOverOwner(this, new BatchUrlDialog(this));
}

void SinglePageTaskDialog::openPaginationImport() {
    showOverOwner(this, new PaginationImportDialog(this));
}

void openSinglePageDialog(QWidget* owner, pictorva::Reporter& mainWindow) {
    auto* dialog = new SinglePageTaskDialog(owner, mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// ---- the batch address generator ----

BatchUrlDialog::BatchUrlDialog(SinglePageTaskDialog* owner) : QDialog(owner), target_(owner) {
    // The boxes start with usable examples, and a stored value replaces one only when it is not
    // empty. A field stored empty therefore shows its example again next time.
    setWindowTitle(tr("批量生成网址"));
    setGeometry(50, 50, 546, 223);
    setFixedSize(546, 223);

    label(this, tr("主体网址"), 20, 24, 68, 24);
    patternEdit = place<QLineEdit>(this, 96, 25, 408, 24, QString(kExamplePattern));
    label(this, tr("通配符(*)范围设置"), 96, 74, 121, 16);
    rangeFromEdit = place<QLineEdit>(this, 239, 72, 81, 21, QString("1"));
    label(this, "-- >", 353, 75, 31, 16);
    rangeToEdit = place<QLineEdit>(this, 407, 72, 81, 21, QString("13"));
    picture = place<QLabel>(this, 23, 64, 32, 32);
    picture->setPixmap(batchPicture());
    dividerBar = place<QProgressBar>(this, -2, 116, 551, 4);
    dividerBar->setTextVisible(false);
    generateButton = place<QPushButton>(this, 313, 140, 88, 27, tr("生成(&C)"));
    batchCancelButton = place<QPushButton>(this, 417, 140, 88, 27, tr("取消(&E)"));

    const std::string pattern = readSetting("主体网址", "");
    // The pattern is stored escaped, so reading and writing have to stay a matching pair with the
    // destructor's escapePattern.
    if (!pattern.empty()) patternEdit->setText(q(unescapePattern(pattern)));
    const std::string from = readSetting("主体范围1", "");
    if (!from.empty()) rangeFromEdit->setText(q(from));
    const std::string to = readSetting("主体范围2", "");
    if (!to.empty()) rangeToEdit->setText(q(to));

    patternEdit->installEventFilter(this);
    connect(generateButton, &QPushButton::clicked, this, &BatchUrlDialog::generate);
    connect(batchCancelButton, &QPushButton::clicked, this, &QWidget::close);
}

BatchUrlDialog::~BatchUrlDialog() {
    // Written on cancel too, so a half-typed pattern and range are there again the next time.
    writeSetting("主体网址", escapePattern(s(patternEdit->text())));
    writeSetting("主体范围1", s(rangeFromEdit->text()));
    writeSetting("主体范围2", s(rangeToEdit->text()));
}

// A left click into the field clears the example, but only while the text is exactly that example,
// so a pattern of the user's own is never lost. The event is passed on afterwards and still places
// the caret.
bool BatchUrlDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == patternEdit && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        patternEdit->text() == QString(kExamplePattern))
        patternEdit->clear();
    return QDialog::eventFilter(watched, event);
}

namespace {

// A bound must begin with a number ("1.5" counts as 1): "abc" would count
// as 0 and make addresses nobody asked for.
bool startsWithNumber(const QString& text) {
    // Spaces and a sign may come first, and a digit must follow, possibly after a point: " 7",
    // "-3", ".5" and "12abc" pass, while "", "." and "abc" do not.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d|\\.\\d)"));
    return number.match(text).hasMatch();
}

}  // namespace

void BatchUrlDialog::generate() {
    // Both bounds are checked before a range is made, since BatchRange takes any text. The first
    // bad one gets the notice, and the dialog stays open.
    for (QLineEdit* bound : {rangeFromEdit, rangeToEdit}) {
        if (!startsWithNumber(bound->text())) {
            forms::notice(this, s(tr("请输入数字: %1").arg(bound->text())), bound);
            return;
        }
    }
    // Making the range costs nothing per address, so its size can be judged below before any text
    // is built.
    const BatchRange range(s(patternEdit->text()), s(rangeFromEdit->text()),
                           s(rangeToEdit->text()));
    if (range.count() > kMostAddresses) {
        forms::notice(this, s(tr("一次最多生成 %1 个网址,请缩小范围").arg(kMostAddresses)),
                      rangeToEdit);
        return;
    }
    // Between the two limits the user decides. No is the default button, so a hasty Enter adds
    // nothing and returns to the dialog with its fields intact.
    if (range.count() > kAskAboveAddresses) {
        QMessageBox box(QMessageBox::Question, tr("询问"),
                        tr("将生成 %1 个网址,是否继续?").arg(range.count()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) return;
    }
    // Only the first step is inserted during this call. The remaining ones run on the task
    // window's timer and go on after this dialog has closed.
    if (target_) target_->appendBatch(range);
    QCoreApplication::processEvents();
    close();
}

// ---- the pagination import ----

PaginationImportDialog::PaginationImportDialog(SinglePageTaskDialog* owner)
    : QDialog(owner), target_(owner) {
    setWindowTitle(tr("导入分页 (本功能只做处理分页用，如无分页则不需用)"));
    setGeometry(50, 50, 486, 520);
    setFixedSize(486, 520);

    instructionPicture = place<QLabel>(this, 6, 20, 434, 376);
    instructionPicture->setPixmap(instructionPictureImage());
    instructionPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A child of the picture, so its position counts from the picture's corner and it is drawn on
    // top of it.
    tipLabel = label(instructionPicture,
                     tr("提示：实际操作中，可以复制任意格式的链接，比如网页上的文本链接"), 45, 119,
                     379, 16);
    copiedButton = place<QPushButton>(this, 51, 416, 264, 42, tr("我已经复制好了 >>"));
    importCancelButton = place<QPushButton>(this, 331, 416, 112, 41, tr("取消(&E)"));

    connect(copiedButton, &QPushButton::clicked, this, &PaginationImportDialog::importCopied);
    connect(importCancelButton, &QPushButton::clicked, this, &QWidget::close);
}

// Takes links from copied HTML first and falls back to plain text only when there is none. HTML
// that yields no address does not fall back; it ends in the notice below.
void PaginationImportDialog::importCopied() {
    ClipboardReader reader;
    reader.attachWindow(this);
    reader.openClipboard();
    const std::string html = reader.readHtmlText();
    reader.closeClipboard();
    // Without HTML, a plain list of addresses, one a line, as a text editor copies it.
    std::vector<std::string> found;
    if (!html.empty()) {
        found = addressesFromHtmlFormat(html);
    } else {
        for (const QString& line : QGuiApplication::clipboard()->text().split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
                found.push_back(s(t));
        }
    }
    // The dialog stays open, so the user can copy again and press the button once more.
    if (found.empty()) {
        forms::notice(this, s(tr("未复制到任何分页数据")));
        return;
    }
    // Each address once, and none the list has already.
    std::set<std::string> seen;
    // The set starts with the present lines, which lets one test catch both kinds of repeat. Lines
    // are compared exactly, so addresses that differ in a final "/" both stay.
    if (target_) {
        for (const std::string& line : text::split(target_->listText(), "\r\n")) seen.insert(line);
    }
    std::string added;
    // insert reports whether the address was new. With A in the list and A, B, B copied, only B is
    // added, in the order of the clipboard.
    for (const std::string& address : found)
        if (seen.insert(address).second) added += address + "\r\n";
    if (target_) {
        target_->appendToList(added);
        QCoreApplication::processEvents();
    }
    close();
}

// ---- addresses dropped onto the main window ----

void startPages(QWidget* owner, const std::vector<std::string>& pages,
                pictorva::Reporter& mainWindow) {
    // Goes through a real task window, so dropped addresses get the stored choices and the same
    // checks as typed ones.
    auto* dialog = new SinglePageTaskDialog(owner, mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    std::string list;
    for (const std::string& page : pages) list += page + "\n";
    // Setting the text emits textChanged, which fills the save folder from the first page. It must
    // therefore come before startDownload, which reads that box.
    dialog->pageListEdit->setPlainText(q(list));
    dialog->show();
    // A start the checks refuse leaves the window open with its notice.
    dialog->startDownload();
}

// ---- the retry of failed pictures ----

void retryPictures(QWidget* owner, const std::vector<PictureRecord>& failed,
                   pictorva::Reporter& mainWindow) {
    // Checked before anything else, because the rows and records to be retried may be in use by
    // the running engine.
    if (mainWindow.taskRunning()) {
        forms::notice(owner, tasks::taskRunningNotice());
        return;
    }
    if (failed.empty()) return;
    const tasks::StartResult started = startRetry(failed, tasks::windowNetwork());
    if (!started.run) {
        forms::notice(owner, started.refusal);
        return;
    }
    // Retried keeps the list, so the pictures that did not fail stay visible and the failed ones
    // are updated in their own rows. As in startDownload, the window is prepared before the worker
    // can report.
    tasks::showRunning(mainWindow, tasks::RowsAtStart::Retried);
    forms::clearStatus(mainWindow);
    tasks::startInWindow(started.run, mainWindow);
}

}  // namespace pictorva::singlepage
