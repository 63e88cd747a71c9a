// Qt's own words in Chinese, and the real pickers: where they open and what they say.
#include "testsupport/TempDir.h"
#include "ui/QtChinese.h"
#include "ui/QtDialogs.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lindora {
namespace {

// What the picker showed while it was up: its folder and the words of its labels
// and buttons.
struct PickerSeen {
    QString directory;
    QString title;
    QStringList words;
};

// Opens the folder picker at start, looks at it and cancels it.
PickerSeen pick(QtDialogs& dialogs, const std::string& start)
{
    PickerSeen seen;
    QTimer::singleShot(0, [&seen] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!picker) {
            return;
        }
        seen.directory = picker->directory().absolutePath();
        seen.title = picker->windowTitle();
        for (const QLabel* label : picker->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                seen.words << label->text();
            }
        }
        for (const QPushButton* button : picker->findChildren<QPushButton*>()) {
            if (button->isVisible() && !button->text().isEmpty()) {
                seen.words << button->text();
            }
        }
        if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
            picker->grab().save(QString::fromUtf8(shots) + QStringLiteral("/folder-picker.png"));
        }
        picker->reject();
    });
    EXPECT_EQ(dialogs.pickFolder("请选择一个文件夹", start), std::nullopt);
    return seen;
}

class QtDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InstallQtChineseTranslations(*QCoreApplication::instance())); }
};

TEST_F(QtDialogsTest, MessageBoxButtonsReadChinese)
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), qs("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), qs("取消"));
}

TEST_F(QtDialogsTest, TheFolderPickerSpeaksChineseAndOpensAtTheBoxOrTheHomeFolder)
{
    test::TempDir dir;
    QtDialogs dialogs;
    const PickerSeen inFolder = pick(dialogs, dir.path().string());
    EXPECT_EQ(inFolder.directory, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(inFolder.title, qs("请选择一个文件夹"));
    ASSERT_FALSE(inFolder.words.isEmpty());
    for (const QString& word : inFolder.words) {
        for (const char* english : {"Look in:", "Directory:", "Files of type:", "Choose", "&Choose", "Cancel",
                                    "Open", "&Open", "OK"}) {
            EXPECT_NE(word, QString::fromLatin1(english));
        }
    }
    EXPECT_TRUE(inFolder.words.contains(qs("取消"))) << inFolder.words.join(u'|').toStdString();

    // An empty box, or one naming no folder: the home folder, never the working folder.
    EXPECT_EQ(pick(dialogs, "").directory, QDir::homePath());
    EXPECT_EQ(pick(dialogs, dir.file("gone")).directory, QDir::homePath());
}

} // namespace
} // namespace lindora
