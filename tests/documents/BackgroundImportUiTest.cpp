// "导 入" off the UI thread, with converters the test controls.
#include "documents/BackgroundImport.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace lindora {
namespace {

const std::string kLegacyWord = std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/sample.doc";

// A legacy Word converter that holds its answer until the test lets it go, or
// until the read is stopped.
class HeldConverter final : public DocumentConverter {
public:
    explicit HeldConverter(bool available = true) : m_available(available) {}
    std::string name() const override { return "held"; }
    bool isAvailable() const override { return m_available; }
    bool handles(ConvertedFormat) const override { return true; }
    using DocumentConverter::convert;
    DocumentText convert(const std::string&, ConvertedFormat, std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        entered = true;
        m_changed.wait(lock, stop, [this] { return m_released; });
        stopped = stop.stop_requested();
        return stopped ? DocumentText::Failure("stopped") : DocumentText{"旧文档\r\n第二段\r\n", {}};
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> stopped{false};

private:
    bool m_available;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_released = false;
};

class BackgroundImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box = new QPlainTextEdit(&page);
        button = new QPushButton(&page);
        box->setPlainText(QStringLiteral("before after"));
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(7);
        box->setTextCursor(cursor);
    }

    BackgroundImport::Insert insertAtCaret()
    {
        return [this](const QString& text) { box->insertPlainText(text); };
    }

    QWidget page;
    QPlainTextEdit* box = nullptr;
    QPushButton* button = nullptr;
    test::ScriptedDialogs dialogs;
};

TEST_F(BackgroundImportTest, TheWindowStaysUsableAndASecondImportWaitsForTheFirst)
{
    auto converter = std::make_shared<HeldConverter>();
    DocumentReaderHandle reader({converter});
    BackgroundImport import(&page, dialogs, kNoOfficeMessage);
    import.setButton(button);

    dialogs.answerOpenFile(kLegacyWord);
    import.start(reader, insertAtCaret());
    ASSERT_TRUE(QTest::qWaitFor([&] { return converter->entered.load(); }, 5000));
    EXPECT_FALSE(button->isEnabled());
    // The UI thread runs its events while the document is read.
    bool timerRan = false;
    QTimer::singleShot(0, &page, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 1000));
    // A second import is not even offered a file.
    import.start(reader, insertAtCaret());
    EXPECT_EQ(dialogs.openFileFilters().size(), 1u);

    // The text arrives at the caret as it stands when it arrives.
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(0);
    box->setTextCursor(cursor);
    converter->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 5000));
    EXPECT_EQ(box->toPlainText(), QStringLiteral("旧文档\n第二段\nbefore after"));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(reader.isRunning());
}

TEST_F(BackgroundImportTest, APageThatGoesStopsTheReadAndGetsNothing)
{
    auto converter = std::make_shared<HeldConverter>();
    DocumentReaderHandle reader({converter});
    bool inserted = false;
    {
        BackgroundImport import(&page, dialogs, kNoOfficeMessage);
        dialogs.answerOpenFile(kLegacyWord);
        import.start(reader, [&](const QString&) { inserted = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return converter->entered.load(); }, 5000));
} // the page's import goes: the converter is stopped, not waited for
EXPECT_TRUE(converter->stopped.load());
QTest::qWait(20);
EXPECT_FALSE(inserted);
EXPECT_TRUE(dialogs.messages().empty());
} // namespace

// Only a legacy Word file needs a converter: without one, the other kinds are
// read, and a .doc is refused with the message titled "提示".
TEST_F(BackgroundImportTest, WithoutAConverterOnlyLegacyWordIsRefused)
{
    test::TempDir dir;
    auto absent = std::make_shared<HeldConverter>(false);
    DocumentReaderHandle reader({absent});
    BackgroundImport import(&page, dialogs, kNoOfficeMessage);
    import.setButton(button);

    dialogs.answerOpenFile(dir.write("piece.txt", "NEW "));
    import.start(reader, insertAtCaret());
    import.wait();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return box->toPlainText() == QStringLiteral("before NEW after"); }, 5000));

    // A text file under a ".doc" name is no Word file either.
    dialogs.answerOpenFile(dir.write("plain.doc", "x"));
    import.start(reader, insertAtCaret());
    import.wait();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return box->toPlainText() == QStringLiteral("before NEW xafter"); }, 5000));
    EXPECT_TRUE(dialogs.messages().empty());

    dialogs.answerOpenFile(kLegacyWord);
    import.start(reader, insertAtCaret());
    EXPECT_FALSE(import.isRunning());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, kNoOfficeMessage);
    EXPECT_EQ(dialogs.messages()[0].title, "提示");
    EXPECT_TRUE(button->isEnabled());
}

} // namespace lindora
} // namespace lindora
