// SPDX-License-Identifier: MIT
// The window in the language of LANG, chosen at start-up as the program
// chooses it: its own texts, the task windows' and Qt's own dialogs'.
#include "app/language.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <cstdlib>
#include <optional>
#include <string>

#include "tasks/wholesite/dialog.h"
#include "window/resultsmodel.h"
#include "window_fixture.h"

namespace pictorva::testing {
namespace {

class LanguageTest : public WindowTest {
  protected:
    void TearDown() override {
        // The other tests of this program expect the Chinese of the code.
        if (lang_) {
            ::setenv("LANG", lang_->c_str(), 1);
        } else {
            ::unsetenv("LANG");
        }
        useLanguage("C");
        WindowTest::TearDown();
    }
    // As a user's session sets it; the program's start-up reads it.
    void startUnder(const char* lang) {
        if (const char* old = std::getenv("LANG"); old != nullptr && !lang_) lang_ = old;
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", lang, 1);
        useLanguage(messageLocaleName());
    }
    std::optional<std::string> lang_;
};

TEST_F(LanguageTest, WindowTaskWindowAndQtDialogsSpeakTheLocalesLanguage) {
    struct Case {
        const char* lang;
        const char* menu;
        const char* wholeSiteButton;
        const char* header;
        const char* startButton;
        const char* yes;  // Qt's own button
        const char* waiting;
        const char* searchSaved;  // a person reads it; the rows' data keep "OK"
    } cases[] = {
        {"en_US.UTF-8", "&File", "Whole Site", "Picture address", "&Start", "&Yes", "Waiting",
         "Saved"},
        {"zh_CN.UTF-8", "基本[&A]", "新建整站下载任务", "图片远程地址", "开始下载(&S)", "是(&Y)",
         "等待中", "完成"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        startUnder(c.lang);
        std::unique_ptr<MainWindow> w = makeWindow();
        w->show();
        EXPECT_EQ(w->menuBar()->actions().value(0)->text(), u8(c.menu));
        EXPECT_EQ(w->toolAction(ToolButton::NewWholeSite)->text(), u8(c.wholeSiteButton));
        EXPECT_EQ(w->resultsModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                  u8(c.header));
        ResultsModel& rows = *w->resultsModel();
        ListRow waiting;
        waiting.record.id = 1;
        rows.showRow(waiting);
        ListRow saved;
        saved.record.id = 2;
        saved.record.ended = true;
        saved.stage = RowStage::Ended;
        saved.look = RowLook::SearchResult;
        rows.showRow(saved);
        rows.publish();
        EXPECT_EQ(rows.text(0, column::State), u8(c.waiting));
        EXPECT_EQ(rows.text(1, column::State), u8(c.searchSaved));
        // Longer captions still leave every button on the 756-pixel toolbar.
        EXPECT_EQ(toolStates(*w), "eeed-ded");

        openWholeSiteDialog(w.get(), w->reporter());
        auto* dialog = w->findChild<wholesite::WholeSiteTaskDialog*>();
        ASSERT_NE(dialog, nullptr);
        auto* start = dialog->findChild<QPushButton*>("startDownloadButton");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->text(), u8(c.startButton));
        dialog->close();

        QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), u8(c.yes));
    }
}

}  // namespace
}  // namespace pictorva::testing
