// The online job: its work text, the skipped blank segments, the engine choice
// table, the pause before each client, the completion line and the stop.
#include "engines/EngineDispatcher.h"

#include "EngineTestSupport.h"
#include "engines/TencentClient.h"
#include "support/Encoding.h"
#include "support/Text.h"

#include <future>
#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using test::FormField;
using Lines = std::vector<std::string>;
using Ranges = std::vector<std::pair<int, int>>;

// Written once after the last segment of a finished job. It starts and ends with CRLF, so it
// follows the last translated line directly.
const std::string kCompletion = "\r\n    ***翻译完成（如显示错误，请检查语种设置）***\r\n";

// On the encoded path the source is collapsed first and one CRLF is appended after that. In the
// second case the five breaks after a become one, while b's own break plus the appended one stay
// two: a%0D%0Ab%0D%0A%0D%0A. Full-width stops turn ASCII before encoding, so ？ ends as %3F, and an
// existing %41 is encoded again as %2541.
TEST(OnlineWorkText, EncodedPathCollapsesBlankLinesAndSendsFullWidthStopsAsAscii)
{
    struct Case {
        std::u16string source;
        const char* code;
        const char* work;
        bool encoded;
    };
    const Case cases[] = {
        {u"Hi", "en", "Hi%0D%0A", true},
        {u"a\r\n\r\n\r\n\r\n\r\nb\r\n", "en", "a%0D%0Ab%0D%0A%0D%0A", true},
        {u"好。好！好？ ~*'()", "zh", "%E5%A5%BD.%E5%A5%BD!%E5%A5%BD%3F%20~*'()%0D%0A", true},
        {u"a+b %41", "auto", "a%2Bb%20%2541%0D%0A", true},
        // Russian and Japanese: the plain text, not collapsed, nothing decoded later.
        {u"При+вет %41。\r\n\r\n\r\nДа！？", "ru", "При+вет %41.\r\n\r\n\r\nДа!?\r\n", false},
        {u"こんにちは。", "ja", "こんにちは.\r\n", false},
    };
    for (const Case& c : cases) {
        const OnlineWorkText work = PrepareOnlineWorkText(c.source, c.code);
        EXPECT_EQ(work.text, c.work) << c.work;
        EXPECT_EQ(work.encoded, c.encoded) << c.work;
    }
}

TEST(OnlineWorkText, AMillionBlankLinesCollapseToOne)
{
    std::u16string source;
    for (int i = 0; i < 1'000'000; ++i) {
        source += u"\r\n";
    }
    source += u"x";
    // A run of a million CRLF pairs before x collapses to a single pair; the appended CRLF then
    // follows x.
    EXPECT_EQ(PrepareOnlineWorkText(source, "en").text, "%0D%0Ax%0D%0A");
}

TEST(OnlineWorkText, CollapsingIsReplacingDoubleLineBreaksUntilNoneIsLeft)
{
    // Every text of up to seven characters from CR, LF and a letter.
    const char16_t alphabet[] = {u'\r', u'\n', u'a'};
    // count is 3 to the power of length, so lengths 0 to 7 give 3280 texts in all.
    for (int length = 0; length <= 7; ++length) {
        int count = 1;
        for (int i = 0; i < length; ++i) {
            count *= 3;
        }
        for (int n = 0; n < count; ++n) {
            std::u16string text;
            // Reads n as base-3 digits, lowest first, each picking one character. For length 2, n
            // = 5 gives digit 2 and then 1, which is the text a followed by LF.
            for (int i = 0, k = n; i < length; ++i, k /= 3) {
                text += alphabet[k % 3];
            }
            std::u16string expected = text;
            // The reference result replaces the first CRLFCRLF with one CRLF and searches again
            // from the start until none is left.
            for (auto at = expected.find(u"\r\n\r\n"); at != std::u16string::npos;
                 at = expected.find(u"\r\n\r\n")) {
                expected.replace(at, 4, u"\r\n");
            }
            EXPECT_EQ(CollapseBlankLines(text), expected) << Utf16ToUtf8(text);
        }
    }
}

TEST(OnlineWorkText, UpToThreeBlanksBeforeTheLineBreakMakeABlankSegment)
{
    // On the encoded path a segment is blank with zero to three %20 before %0D%0A, or up to three
    // %20 with no break at all. Four blanks, a tab (%09) or a raw CRLF make a segment that is
    // sent. On the plain path only raw spaces and a raw CRLF count as blank.
    for (const char* blank : {"%0D%0A", "%20%0D%0A", "%20%20%0D%0A", "%20%20%20%0D%0A", "%20", "%20%20%20"}) {
        EXPECT_TRUE(IsBlankSegment(blank, true)) << blank;
    }
    for (const char* sent : {"%20%20%20%20%0D%0A", "a%0D%0A", "%09%0D%0A", "\r\n"}) {
        EXPECT_FALSE(IsBlankSegment(sent, true)) << sent;
    }
    for (const char* blank : {"\r\n", " \r\n", "   \r\n"}) {
        EXPECT_TRUE(IsBlankSegment(blank, false)) << blank;
    }
    for (const char* sent : {"    \r\n", "%0D%0A", "a\r\n"}) {
        EXPECT_FALSE(IsBlankSegment(sent, false)) << sent;
    }
}

TEST(OnlineWorkText, EngineChoiceTable)
{
    test::ScriptedRandom random;
    random.script({4, 3, 7, 5});
    // The draw range depends on the code: en uses 1..4, auto 1..3, and ru and ja 5..7. ko returns
    // 5 with no draw, which is why five calls record four ranges.
    EXPECT_EQ(DrawEngineChoice(random, "en"), 4);
    EXPECT_EQ(DrawEngineChoice(random, "auto"), 3);
    EXPECT_EQ(DrawEngineChoice(random, "ru"), 7);
    EXPECT_EQ(DrawEngineChoice(random, "ja"), 5);
    EXPECT_EQ(DrawEngineChoice(random, "ko"), 5);
    EXPECT_EQ(random.ranges(), (Ranges{{1, 4}, {1, 3}, {5, 7}, {5, 7}})) << "Korean draws nothing";
}

class EngineDispatcherTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Builds a fresh context through contextFor, which replaces sink and stop source, and hands
    // the whole source to one dispatcher.
    void run(const std::u16string& source) { EngineDispatcher(contextFor("")).run(source); }
};

TEST_F(EngineDispatcherTest, SendsEachNonBlankParagraphToTheDrawnEngineAndEndsWithTheCompletionLine)
{
    // engine, label; engine, label (Tencent), ...
    random.script({1, 2, 3, 6, 2, 7, 4, 1});
    // After collapsing, the segments are One, three blanks (skipped), Two, four blanks and Three.
    // Each sent segment takes an engine draw, then a label draw: 1 with 2 goes to the Baidu path,
    // 3 with 6 to Tencent, 2 with 7 to the Youdao API path, and 4 with 1 to iFlytek.
    run(u"One\r\n\r\n\r\n   \r\nTwo\r\n    \r\nThree");
    EXPECT_EQ(paths(),
              (Lines{test::kBaiduPath, test::kTencentPath, test::kYoudaoApiPath, test::kIflytekPath}));
    EXPECT_EQ(FormField(requestsTo(test::kBaiduPath)[0].body, "q"), "One\r\n");
    // The Tencent request carries the text without its trailing line break, unlike the Baidu one.
    EXPECT_EQ(FormField(requestsTo(test::kTencentPath)[0].body, "SourceText"), "Two");
    EXPECT_EQ(FormField(requestsTo(test::kYoudaoApiPath)[0].query, "q"), "    \r\n")
        << "four blanks are sent";
    EXPECT_EQ(sink->text(),
              "    随机接口2：<译:One>\r\n    随机接口6：<译:Two>\r\n    随机接口7：<译:    >\r\n"
              "    随机接口1：<译:Three>\r\n" +
                  kCompletion);
    EXPECT_EQ(sink->finishedCount(), 1);
    // One pause of 100 ms before each client, none for the blank segments.
    EXPECT_EQ(clock.delays(), (std::vector<std::chrono::milliseconds>(4, 100ms)));
    const auto progress = sink->progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_GE(progress.back(), 100);
}

TEST_F(EngineDispatcherTest, EmptyLinesOnlyGiveJustTheCompletionLine)
{
    // Collapsed, and with the CRLF appended, this is CRLF, one blank plus CRLF, then CRLF. All
    // three segments are blank, so there is no request and no pause.
    run(u"\r\n\r\n\r\n \r\n");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(sink->text(), kCompletion);
    EXPECT_TRUE(clock.delays().empty());
}

TEST_F(EngineDispatcherTest, KoreanAlwaysGoesToTheWebDemo)
{
    choose("韩语");
    // Korean skips the engine draw, so 3 and 8 are both labels from 1..8 and each segment goes to
    // the web demo path.
    random.script({3, 8});
    run(u"안녕\r\n하세요");
    EXPECT_EQ(paths(), (Lines{test::kYoudaoWebPath, test::kYoudaoWebPath}));
    EXPECT_EQ(FormField(requestsTo(test::kYoudaoWebPath)[0].body, "from"), "ko");
    EXPECT_EQ(sink->text(), "    随机接口3：<译:안녕>\r\n    随机接口8：<译:하세요>\r\n" + kCompletion);
    EXPECT_EQ(random.ranges(), (Ranges{{1, 8}, {1, 8}})) << "only labels are drawn";
}

TEST_F(EngineDispatcherTest, AutomaticDetectionNeverChoosesIflytek)
{
    choose("自动检测");
    SystemRandom real;
    test::RecordingSink recorder;
    // This context uses a real random source and its own recorder, so the engine draws are not
    // scripted. auto draws from 1..3, so the 4 of the en table never comes up.
    EngineContext context(settings, *translator, languages, real, clock, recorder);
    std::u16string many;
    for (int i = 0; i < 40; ++i) {
        many += u"line\r\n";
    }
    EngineDispatcher(context).run(many);
    EXPECT_EQ(requestsTo(test::kIflytekPath).size(), 0u);
    // All three others were drawn over forty segments.
    EXPECT_FALSE(requestsTo(test::kBaiduPath).empty());
    EXPECT_FALSE(requestsTo(test::kYoudaoApiPath).empty());
    EXPECT_FALSE(requestsTo(test::kTencentPath).empty());
    EXPECT_EQ(FormField(requestsTo(test::kBaiduPath)[0].body, "from"), "auto");
}

TEST_F(EngineDispatcherTest, FullWidthStopsReachTheEnginesAsAscii)
{
    choose("中文", "英语");
    // Only the engine is scripted. The label draw finds the script empty and gets the low bound 1.
    random.script({1}); // Baidu
    run(u"好。好！好？");
    EXPECT_EQ(FormField(requestsTo(test::kBaiduPath)[0].body, "q"), "好.好!好?\r\n");
}

TEST_F(EngineDispatcherTest, RussianAndJapaneseTextReachesTheEnginesAsTyped)
{
    choose("俄语");
    random.script({6, 1, 5, 2}); // Baidu, then the web demo
    // The plain path does not collapse, so the segments are a+b %41., CRLF, two blanks plus CRLF,
    // and c, and the middle two are blank. 6 from 5..7 picks Baidu with label 1, then 5 picks the
    // web demo with label 2.
    run(u"a+b %41。\r\n\r\n  \r\nc");
    const auto baidu = requestsTo(test::kBaiduPath);
    ASSERT_EQ(baidu.size(), 1u);
    EXPECT_EQ(FormField(baidu[0].body, "q"), "a+b %41.\r\n");
    EXPECT_EQ(FormField(baidu[0].body, "from"), "ru");
    EXPECT_EQ(FormField(requestsTo(test::kYoudaoWebPath).at(0).body, "q"), "c\r\n");
    EXPECT_EQ(server.requests().size(), 2u) << "the blank lines were skipped";
    EXPECT_EQ(random.ranges(), (Ranges{{5, 7}, {1, 8}, {5, 7}, {1, 8}}));
}

TEST_F(EngineDispatcherTest, OnThePlainPathTheNearestSeparatorOfEitherFormEndsASegment)
{
    choose("日语");
    random.script({6, 1, 6, 1, 6, 1, 6, 1});
    // Either separator ends a segment at whichever comes first, and the lowercase %0d%0A counts
    // too. The CRLF right after c%0D%0A is a blank segment of its own. That leaves four sends,
    // each drawing Baidu (6) with label 1.
    run(u"a%0d%0Ab\r\nc%0D%0A\r\nd");
    Lines sent;
    for (const auto& request : requestsTo(test::kBaiduPath)) {
        sent.push_back(FormField(request.body, "q"));
    }
    EXPECT_EQ(sent, (Lines{"a%0d%0A", "b\r\n", "c%0D%0A", "d\r\n"}))
        << "the line break after c%0D%0A is blank";
}

TEST_F(EngineDispatcherTest, ALanguageChangedWhileTheJobRunsAppliesToTheNextSegments)
{
    random.script({1, 1, 1, 1});
    // The handler switches the target during the first request and echoes its to field. The output
    // zh then en shows that the request already in flight keeps the old target and the next
    // segment reads the new one.
    server.on(test::kBaiduPath, [this](const httplib::Request& req, httplib::Response& res) {
        languages.setTarget("英语");
        res.set_content(test::BaiduReply({{"x", FormField(req.body, "to")}}), "application/json");
    });
    run(u"a\r\nb");
    EXPECT_EQ(sink->text(), "    随机接口1：zh\r\n    随机接口1：en\r\n" + kCompletion);
}

TEST_F(EngineDispatcherTest, AFaultInOneSegmentLeavesTheNextOnesAlone)
{
    // The label draw of the first segment's client fails.
    random.script({1, 9, 1, 4});
    // 9 lies outside the label range 1..8, so ScriptedRandom throws before any request for a. The
    // job still sends b to Baidu with label 4.
    run(u"a\r\nb");
    EXPECT_EQ(paths(), (Lines{test::kBaiduPath}));
    EXPECT_EQ(sink->text(), "    随机接口4：<译:b>\r\n" + kCompletion);
}

TEST_F(EngineDispatcherTest, AStopEndsTheJobAtOnceWithoutTheCompletionLine)
{
    random.script({1, 1, 3}); // Baidu with label 1, then Tencent
    // Tencent answers only after 60 s, so the second request is in flight when the stop comes.
    // Finishing within 20 s shows the stop cuts that request short. third is never sent.
    server.on(test::kTencentPath, server.delayed(60s));
    auto& context = contextFor("");
    auto job =
        std::async(std::launch::async, [&] { EngineDispatcher(context).run(u"first\r\nsecond\r\nthird"); });
    ASSERT_TRUE(server.waitForRequests(2));
    stopSource.request_stop();
    ASSERT_EQ(job.wait_for(20s), std::future_status::ready) << "the job did not stop";
    job.get();
    EXPECT_EQ(paths(), (Lines{test::kBaiduPath, test::kTencentPath}));
    EXPECT_EQ(sink->text(), "    随机接口1：<译:first>\r\n");
    EXPECT_EQ(sink->finishedCount(), 0);
}

} // namespace
} // namespace lindora
