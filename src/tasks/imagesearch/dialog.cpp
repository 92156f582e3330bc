#include "tasks/imagesearch/dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/startup.h"
#include "app/state.h"
#include "tasks/common/forms.h"
#include "tasks/common/taskstart.h"
#include "tasks/imagesearch/imagesearch.h"
#include "tasks/registry/tasks.h"

namespace pictorva::imagesearch {

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                  int h) {
    QLabel* label = forms::label(parent, text, x, y, w, h);
    label->setObjectName(QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, int x, int y, int w,
                    int h) {
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, w, h);
    return edit;
}

}  // namespace

ImageSearchDialog::ImageSearchDialog(QWidget* owner, Reporter& mainWindow)
    : QDialog(owner, Qt::Window), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("imageSearchDialog"));
    setWindowTitle(tr("百度图片搜索任务"));
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(50, 50, 542, 176);
    setFixedSize(542, 176);

    makeLabel(this, "keywordLabel", tr("关键词"), 16, 16, 88, 24);
    // The keyword goes to the Chinese image search and names the folder, so
    // the default is Chinese in every language.
    keywordEdit_ = makeEdit(this, "keywordEdit", "美女", 88, 16, 88, 24);
    makeLabel(this, "depthLabel", tr("访问深度"), 16, 64, 72, 16);
    depthEdit_ = makeEdit(this, "depthEdit", "20", 88, 59, 88, 24);
    makeLabel(this, "pagesUnitLabel", tr("页"), 192, 60, 72, 24);
    makeLabel(this, "sourceNoteLabel", tr("下载到的图片取决于您输入的关键词，所有图片来源于百度"),
              192, 16, 323, 24);

    startButton_ = new QPushButton(tr("确定"), this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setGeometry(375, 97, 120, 27);
    // Enter in either box starts, as the click does; Escape closes (QDialog).
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, this, &ImageSearchDialog::start);
}

void ImageSearchDialog::start() {
    // A window opened before another task started must not touch the records
    // or the list that the running engine is using.
    if (mainWindow_.taskRunning()) {
        forms::notice(this, tasks::taskRunningNotice());
        return;
    }
    // Both inputs are taken as they are: nothing here is checked.
    const tasks::StartResult started =
        startImageSearch(keywordEdit_->text().toStdString(), depthEdit_->text().toStdString(),
                         tasks::windowNetwork());
    if (!started.run) {
        forms::notice(this, started.refusal);
        return;
    }
    // The previous task's rows go: they are no results of this search.
    tasks::showRunning(mainWindow_);
    forms::clearStatus(mainWindow_);
    tasks::startInWindow(started.run, mainWindow_);
    QCoreApplication::processEvents();
    close();
}

}  // namespace pictorva::imagesearch

namespace pictorva {

void openImageSearchDialog(QWidget* owner, Reporter& mainWindow) {
    auto* dialog = new imagesearch::ImageSearchDialog(owner, mainWindow);
    dialog->show();
}

}  // namespace pictorva
