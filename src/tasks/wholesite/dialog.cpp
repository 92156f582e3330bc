/*
 * Builds the task window, fills it from the saved settings, and turns its fields into a
 * WholeSiteRequest when the download button is pressed. start() checks the request, settles resume
 * or restart and the folder with the user, and only then lets startCrawl touch the queue. The run
 * that comes back is handed to the main window, and this window closes. The settings are written
 * both before a start and in the destructor, so they outlast a cancel too.
 */
#include "tasks/wholesite/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include "app/appvalues.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/state.h"
#include "links/links.h"
#include "links/url.h"
#include "links/userinfo.h"
#include "store/store.h"
#include "tasks/common/forms.h"
#include "tasks/common/taskstart.h"
#include "tasks/registry/tasks.h"
#include "tasks/wholesite/crawl.h"
#include "tasks/wholesite/start.h"

namespace pictorva::wholesite {

namespace {

// The length goes along, so the text is not cut at a zero byte. Widgets hold UTF-16, everything
// passed to the other modules is UTF-8.
QString q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
std::string u(const QString& s) {
    return s.toUtf8().toStdString();
}

using forms::checkBox;
using forms::editableCombo;
using forms::groupBox;
using forms::label;

}  // namespace

WholeSiteTaskDialog::WholeSiteTaskDialog(QWidget* owner, Reporter& mainWindow)
    : QWidget(owner, Qt::Window), mainWindow_(mainWindow) {
    // close() thereby deletes the object, which must come from new; the destructor then saves the
    // settings.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("WholeSiteTaskDialog");
    setWindowTitle(tr("新建整站图片下载任务"));
    setGeometry(50, 50, 581, 373);
    // The children sit at absolute coordinates without a layout, so the window may not be resized.
    setFixedSize(581, 373);

    QGroupBox* urlGroup = groupBox(this, "urlGroup", tr("网址设置"), 12, 13, 544, 79);
    label(urlGroup, tr("请输入要下载的网址"), 13, 21, 135, 32);
    urlCombo_ = editableCombo(urlGroup, "urlCombo", 148, 27, 374, 20);
    label(urlGroup, tr("输入顶级域名或子页面都可以,软件会自动从输入的网址开始遍历搜索"), 148, 54,
          372, 16);

    QGroupBox* kindGroup = groupBox(this, "kindGroup", tr("图片下载设置"), 12, 99, 544, 64);
    kindChecks_ = forms::addKindRow(kindGroup);

    QGroupBox* saveGroup = groupBox(this, "saveGroup", tr("图片保存设置"), 12, 170, 544, 111);
    const forms::SizeLimitRow sizeRow = forms::addSizeLimitRow(saveGroup);
    sizeLimitCheck_ = sizeRow.sizeLimitCheck;
    sizeLimitCheck_->setObjectName("sizeLimitCheck");
    minSizeCombo_ = sizeRow.minSizeCombo;
    minSizeCombo_->setObjectName("minSizeCombo");
    maxSizeCombo_ = sizeRow.maxSizeCombo;
    maxSizeCombo_->setObjectName("maxSizeCombo");
    onlySaveLabel_ = sizeRow.onlySaveLabel;
    onlySaveLabel_->setObjectName("onlySaveLabel");
    label(saveGroup, tr("图片的保存目录"), 14, 62, 102, 32);
    saveFolderEdit_ = new QLineEdit(saveGroup);
    saveFolderEdit_->setObjectName("saveFolderEdit");
    saveFolderEdit_->setGeometry(131, 68, 390, 22);
    // Presses on the edit arrive in eventFilter() below, which can fill in the site's folder.
    saveFolderEdit_->installEventFilter(this);

    // Typing must not add items to the lists.
    for (QComboBox* c : {urlCombo_, minSizeCombo_, maxSizeCombo_})
        c->setInsertPolicy(QComboBox::NoInsert);

    jobsBox_ = forms::addJobsBox(this, 16, 298);

    startDownloadButton_ = new QPushButton(tr("开始下载(&S)"), this);
    startDownloadButton_->setObjectName("startDownloadButton");
    startDownloadButton_->setGeometry(296, 294, 113, 31);
    cancelButton_ = new QPushButton(tr("取消(&E)"), this);
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setGeometry(421, 294, 113, 31);

    // Initialise.
    saveFolderEdit_->setText(q(defaultSaveFolder()));
    // The recent addresses are read through this connection, so it has to be open before the loop.
    if (!mainConnection().isOpen()) openMainDatabase();
    for (const std::string& address : store::recentStartUrls(mainConnection()))
        urlCombo_->addItem(q(address));
    // Adding the first item to an empty combo box selects it and shows its text; this makes the
    // address start out empty.
    urlCombo_->setEditText(QString());
    forms::readKindChecks(kindChecks_, "Aset");
    sizeLimitCheck_->setChecked(readFlag("Aset5", sizeLimitCheck_->isChecked()));
    minSizeCombo_->setEditText(q(readSetting("Bset2", "30")));
    maxSizeCombo_->setEditText(q(readSetting("Bset3", "30000")));
    // setChecked() emits no clicked signal, so the state of the size fields has to be brought in
    // line by hand.
    applySizeLimitState();
    urlCombo_->setFocus();

    // Connected after the initial fill, so filling the list leaves the folder alone.
    connect(urlCombo_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { saveFolderEdit_->setText(siteSaveFolderOf(text)); });
    // Picking the entry already shown changes no text and editTextChanged stays silent; activated
    // still sets the folder.
    connect(urlCombo_, &QComboBox::activated, this, [this](int index) {
        saveFolderEdit_->setText(siteSaveFolderOf(urlCombo_->itemText(index)));
    });
    connect(sizeLimitCheck_, &QCheckBox::clicked, this, [this] { applySizeLimitState(); });
    connect(startDownloadButton_, &QPushButton::clicked, this, [this] { start(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { close(); });
    forms::handleTaskKeys(this, [this] { start(); });
}

// The child widgets are deleted later, by the QWidget base, so their values can still be read
// here.
WholeSiteTaskDialog::~WholeSiteTaskDialog() {
    writeSettings();
}

std::string WholeSiteTaskDialog::defaultSaveFolder() const {
    return appValues().pictureRoot;
}

// Root and name are joined without a separator, so the root must end in one: "D:/pics/" with the
// name "a.com" gives "D:/pics/a.com/".
QString WholeSiteTaskDialog::siteSaveFolderOf(const QString& address) const {
    return q(appValues().pictureRoot + links::siteFolderNameOf(u(address)) + "/");
}

bool WholeSiteTaskDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == saveFolderEdit_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Only an empty or default folder is replaced; a folder of the user's stays.
        const QString current = saveFolderEdit_->text();
        if (current.isEmpty() || current == q(defaultSaveFolder()))
            saveFolderEdit_->setText(siteSaveFolderOf(urlCombo_->currentText()));
    }
    // The press is passed on rather than swallowed, so the edit still gets it and places its
    // cursor.
    return QWidget::eventFilter(watched, event);
}

void WholeSiteTaskDialog::applySizeLimitState() {
    forms::applySizeLimitState({sizeLimitCheck_, minSizeCombo_, maxSizeCombo_, onlySaveLabel_});
}

void WholeSiteTaskDialog::notice(const std::string& message, QWidget* focus) {
    forms::notice(this, message, focus);
}

// The number in the jobs box goes into no field of the request; it leaves the window only through
// this write, which start() therefore makes before startCrawl. Address and folder are not stored
// here.
void WholeSiteTaskDialog::writeSettings() {
    forms::writeKindChecks(kindChecks_, "Aset");
    writeFlag("Aset5", sizeLimitCheck_->isChecked());
    forms::writeJobs(jobsBox_);
    writeSetting("Bset2", u(minSizeCombo_->currentText()));
    writeSetting("Bset3", u(maxSizeCombo_->currentText()));
}

// Each early return leaves the window open with its inputs intact; only a run that was created
// closes it.
void WholeSiteTaskDialog::start() {
    // A window opened before another task started must not touch the list
    // or the queue that the running engine is using.
    if (mainWindow_.taskRunning()) {
        notice(tasks::taskRunningNotice(), startDownloadButton_);
        return;
    }
    WholeSiteRequest req;
    req.typedUrl = u(urlCombo_->currentText());
    req.wantedKinds = forms::checkedKinds(kindChecks_);
    req.sizeLimitOn = sizeLimitCheck_->isChecked();
    req.minSizeText = u(minSizeCombo_->currentText());
    req.maxSizeText = u(maxSizeCombo_->currentText());
    req.saveFolder = u(saveFolderEdit_->text());
    TaskSettings checked;
    // The filled settings serve this check and the folder comparison below; startCrawl fills the
    // run's own from req again.
    const RequestCheck check = fillWholeSiteSettings(req, checked);
    if (check != RequestCheck::Ok) {
        // The focus goes to the field at fault: the first kind box, the folder, or the address for
        // the remaining results. The casts give the branches one common type.
        QWidget* focus = check == RequestCheck::NoKind ? static_cast<QWidget*>(kindChecks_.front())
                         : check == RequestCheck::NoFolder ? static_cast<QWidget*>(saveFolderEdit_)
                                                           : static_cast<QWidget*>(urlCombo_);
        notice(checkMessage(check), focus);
        return;
    }

    writeSettings();
    // Asked before anything is prepared, so that a cancel leaves the queue,
    // the list and the main window as they were.
    bool resume = false;
    // The user-info is credentials, in no queue's name or message.
    const std::string shownUrl = links::withoutUserInfo(req.typedUrl);
    // startCrawl strips the user-info the same way before naming the queue, so this summary
    // describes the very file it will open.
    const store::QueueSummary before = store::summariseQueue(queueFileOf(shownUrl));
    if (before.exists) {
        // A finished walk says so first: 否 walks it again, 是 has nothing to fetch.
        const QString question = tr("此站点之前的网页已被下载过，续传(是) 或 重新下载(否)？");
        QMessageBox box(
            QMessageBox::Question, tr("询问"),
            before.complete() ? tr("%1 已全部分析").arg(q(shownUrl)) + "\n" + question : question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape or closing the box counts as Cancel, which ends start() with nothing prepared.
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) return;
        resume = answer == QMessageBox::Yes;
    }
    // A resume into another folder would split the walk's pictures in two:
    // it goes on in the walk's own folder, or not at all.
    if (resume && !before.folder.empty() && before.folder != checked.saveFolder) {
        // An empty recorded folder, as in an older file, brings no question; startCrawl then
        // records the chosen one on resume.
        QMessageBox box(QMessageBox::Question, tr("询问"),
                        tr("此站点的遍历保存在 %1,续传到该目录?").arg(q(before.folder)),
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes) return;
        // Changed in req, because startCrawl reads the folder from there and not from the settings
        // checked above.
        req.saveFolder = before.folder;
    }
    req.scope = tasks::walkScopeFromSettings();
    // The answer was obtained above, before the queue is locked; the callback merely repeats it
    // when startCrawl finds an existing file.
    const tasks::StartResult started =
        startCrawl(req, tasks::windowNetwork(), [resume] { return resume; });
    // No run means a refused address, pattern or network choice. An unusable queue still yields a
    // run, which carries the error in its state.
    if (!started.run) {
        notice(started.refusal, urlCombo_);
        return;
    }
    mainWindow_.setCaption(crawlCaption(started));
    tasks::showRunning(mainWindow_);
    forms::clearStatus(mainWindow_);
    tasks::startInWindow(started.run, mainWindow_);
    QCoreApplication::processEvents();
    // The deletion is deferred to the event loop, so the object is still valid while start()
    // returns to the signal that called it.
    close();
}

}  // namespace pictorva::wholesite

namespace pictorva {

// Nobody keeps the pointer: the window goes when it is closed or when its owner is deleted.
// mainWindow is held by reference and must outlive it.
void openWholeSiteDialog(QWidget* owner, Reporter& mainWindow) {
    auto* dialog = new wholesite::WholeSiteTaskDialog(owner, mainWindow);
    dialog->show();
}

}  // namespace pictorva
