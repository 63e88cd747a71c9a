// The script conversion page on the offscreen platform: both conversions, and
// copy, paste and clear under each box.
#include "convert/ConvertPage.h"

#include "testsupport/QStringPrinting.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace lindora {
namespace {

class ConvertPageTest : public ::testing::Test {
protected:
    // Showing the page at 900x600 makes isVisible() true and lets simulated clicks reach the
    // buttons. Each test gets a new page.
    ConvertPageTest()
    {
        page.resize(900, 600);
        page.show();
    }

    void click(const char* name)
    {
        auto* button = page.findChild<QPushButton*>(qs(name));
        // An ASSERT inside a void helper only returns from click(), so the calling test keeps
        // running after a missing button.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Returns nullptr when no edit box has that object name.
    QPlainTextEdit* box(const char* name) { return page.findChild<QPlainTextEdit*>(qs(name)); }

    ConvertPage page;
};

TEST_F(ConvertPageTest, ControlsCarryTheirNamesAndCaptions)
{
    EXPECT_NE(page.findChild<QWidget*>(qs("外形框2")), nullptr);
    EXPECT_EQ(box("edittext8"), page.sourceBox());
    EXPECT_EQ(box("edittext9"), page.resultBox());
    const std::pair<const char*, const char*> buttons[] = {
        {"按钮13", "繁到简"}, {"按钮18", "简到繁"}, {"按钮15", "复 制"}, {"按钮16", "粘 贴"},
        {"按钮17", "清 空"},  {"按钮19", "复 制"},  {"按钮20", "粘 贴"}, {"按钮21", "清 空"},
    };
    // Checks every button's name, caption and visibility together, so a renamed or hidden control
    // fails by name.
    for (const auto& [name, caption] : buttons) {
        auto* button = page.findChild<QPushButton*>(qs(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), qs(caption)) << name;
        EXPECT_TRUE(button->isVisible()) << name;
    }
}

TEST_F(ConvertPageTest, BothConversionsReadTheLeftBoxAndWriteTheRightOne)
{
    const QString simplified = qs("简繁转换：国家语言，头发干燥。\nASCII 123 stays, 😀 too.");
    page.sourceBox()->setPlainText(simplified);
    page.resultBox()->setPlainText(qs("old result"));

    // 按钮18 is the 简到繁 button in the table above.
    click("按钮18");
    // The phrase picks the form: 頭髮, 乾燥.
    EXPECT_EQ(page.resultBox()->toPlainText(), qs("簡繁轉換：國家語言，頭髮乾燥。\nASCII 123 stays, 😀 too."));
    EXPECT_EQ(page.sourceBox()->toPlainText(), simplified);
    // The old result is one undo away.
    page.resultBox()->undo();
    EXPECT_EQ(page.resultBox()->toPlainText(), qs("old result"));

    page.sourceBox()->setPlainText(qs("簡繁轉換：國家語言。"));
    click("按钮13");
    EXPECT_EQ(page.resultBox()->toPlainText(), qs("简繁转换：国家语言。"));

    page.sourceBox()->clear();
    click("按钮13");
    // An empty source gives an empty result, with no error text.
    EXPECT_TRUE(page.resultBox()->toPlainText().isEmpty());
}

// A no-break space and a line separator are characters of the text like any
// other: the conversion changes only the characters it converts.
TEST_F(ConvertPageTest, ConvertsTheBoxsTextAsItIs)
{
    page.sourceBox()->setPlainText(qs("头发\u00A0干燥\u2028皇后\n后来\u3000台风"));
    // toRawText shows the line break as U+2029, but U+2028 stays a character inside its block.
    // That is why two blocks are expected.
    ASSERT_EQ(page.sourceBox()->document()->toRawText(), qs("头发\u00A0干燥\u2028皇后\u2029后来\u3000台风"));
    click("按钮18");
    EXPECT_EQ(page.resultBox()->document()->toRawText(), qs("頭髮\u00A0乾燥\u2028皇后\u2029後來\u3000颱風"));
    EXPECT_EQ(page.resultBox()->document()->blockCount(), 2);

    // The raw text goes back in with U+2029 kept, so the reverse conversion sees the same
    // characters and the same line break.
    page.sourceBox()->setPlainText(page.resultBox()->document()->toRawText());
    click("按钮13");
    EXPECT_EQ(page.resultBox()->document()->toRawText(), qs("头发\u00A0干燥\u2028皇后\u2029后来\u3000台风"));
}

// The traditional side follows the configured regional standard.
TEST(ConvertPageVariant, TraditionalSideFollowsTheRegion)
{
    const std::pair<ScriptVariant, const char*> cases[] = {
        {ScriptVariant::Standard, "裏面的麪條"},
        {ScriptVariant::Taiwan, "裡面的麵條"},
        {ScriptVariant::HongKong, "裏面的麪條"},
    };
    for (const auto& [variant, expected] : cases) {
        // No show() is needed, because convert() is called directly and not through a click.
        ConvertPage page(variant);
        page.sourceBox()->setPlainText(qs("里面的面条"));
        page.convert(ScriptDirection::SimplifiedToTraditional);
        EXPECT_EQ(page.resultBox()->toPlainText(), qs(expected));
        page.sourceBox()->setPlainText(qs(expected));
        page.convert(ScriptDirection::TraditionalToSimplified);
        EXPECT_EQ(page.resultBox()->toPlainText(), qs("里面的面条"));
    }
}

TEST_F(ConvertPageTest, CopyPasteAndClearUnderEachBox)
{
    struct Side {
        QPlainTextEdit* box;
        const char* copy;
        const char* paste;
        const char* clear;
    };
    for (const Side& side : {Side{page.sourceBox(), "按钮15", "按钮16", "按钮17"},
                             Side{page.resultBox(), "按钮19", "按钮20", "按钮21"}}) {
        side.box->setPlainText(qs("第一行\n第二行"));
        click(side.copy);
        EXPECT_EQ(QApplication::clipboard()->text(), qs("第一行\n第二行"));

        // Paste replaces the whole box, wherever the caret is.
        QApplication::clipboard()->setText(qs("剪贴板"));
        QTextCursor cursor = side.box->textCursor();
        // Position 2 puts the caret in the middle of the first line, which shows that paste
        // ignores where the caret is.
        cursor.setPosition(2);
        side.box->setTextCursor(cursor);
        click(side.paste);
        EXPECT_EQ(side.box->toPlainText(), qs("剪贴板"));
        // Paste is one undoable edit, so a single undo restores both lines.
        side.box->undo();
        EXPECT_EQ(side.box->toPlainText(), qs("第一行\n第二行"));

        click(side.clear);
        EXPECT_TRUE(side.box->toPlainText().isEmpty());
    }
    // Each button works on its own box only.
    page.sourceBox()->setPlainText(qs("左"));
    page.resultBox()->setPlainText(qs("右"));
    // 按钮21 clears the result box only; the source box and the clipboard copy from 按钮15 show the
    // buttons are independent.
    click("按钮21");
    EXPECT_EQ(page.sourceBox()->toPlainText(), qs("左"));
    click("按钮15");
    EXPECT_EQ(QApplication::clipboard()->text(), qs("左"));
}

} // namespace
} // namespace lindora
