// What the text page hands to the translation server's memory on "导 出": the
// paragraphs the user changed, aligned with the source by position.
#include "translate/ReviewedTranslations.h"

#include "support/Encoding.h"
#include "support/Text.h"
#include "testsupport/RecordingHttpServer.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

using Strings = std::vector<std::string>;

// Each source goes through ReviewKeys. Blank lines give no key, a paragraph lacking a full stop
// gains one, and a lone closing quotation mark gives an empty key. The text page's replacements (a
// second blank after "I.", "Gram 4" joined) show up in the key.
TEST(ReviewedTranslationsTest, KeysAreWhatTheServerReceivesForEachParagraph)
{
    const struct {
        const char* what;
        const char* source;
        Strings keys;
    } cases[] = {
        {"paragraphs get their full stop", "Good day.\r\nSee you", {"Good day.", "See you."}},
        {"empty lines write no paragraph", "One\r\n\r\n\r\nTwo\r\n \r\n", {"One.", "Two."}},
        {"a closing quotation mark is sent nowhere", "He said:\r\n\u201d\r\nDone.", {"He said:.", "", "Done."}},
        {"sentences stay in their paragraph", "Pi is 3.14. Done.\r\nNext", {"Pi is 3.14. Done.", "Next."}},
        {"the protective replacements apply", "I. Gram 4", {"I.  Gram4."}},
        {"text outside the BMP", "𠀀 ok", {"𠀀 ok."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReviewKeys(Utf8ToUtf16(c.source)), c.keys) << c.what;
    }
}

TEST(ReviewedTranslationsTest, OnlyChangedParagraphsOfAnAlignedOutputAreSent)
{
    // The output as the page wrote it: four indented paragraphs, a blank line and the completion
    // banner. OutputParagraphs keeps only the four.
    const std::string written = "    <A>\r\n    <B>\r\n    \"\r\n    <C>\r\n    \r\n"
                                "***翻译完成（如显示错误请检查语种或网络设置）***\r\n\r\n";
    // The empty third key lines up with the quotation-mark paragraph, so a change there has no
    // source to pair with.
    const Strings keys = {"a.", "b.", "", "c."};
    EXPECT_EQ(OutputParagraphs(written), (Strings{"    <A>", "    <B>", "    \"", "    <C>"}));
    // Each pair holds the key, the new text with its indent and trailing blank stripped, and the
    // paragraph index. Emptying, splitting or joining a paragraph gives no pairs at all.
    const struct {
        const char* what;
        std::string current;
        std::vector<ReviewedPair> pairs;
    } cases[] = {
        {"nothing changed", written, {}},
        {"one paragraph", "    <A>\n    甲乙 \n    \"\n    <C>\n", {{"b.", "甲乙", 1}}},
        {"two, in LF", "    一\n    <B>\n    \"\n  三\n", {{"a.", "一", 0}, {"c.", "三", 3}}},
        {"the quotation line sent nowhere", "    <A>\n    <B>\n    「\n    <C>\n", {}},
        {"a paragraph emptied", "    <A>\n    \n    \"\n    <C>\n", {}},
        {"a paragraph split", "    <A>\n    <B\n    >\n    \"\n    <C>\n", {}},
        {"two joined", "    <A> <B>\n    \"\n    <C>\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangedParagraphs(keys, OutputParagraphs(written), OutputParagraphs(c.current)), c.pairs) << c.what;
    }
    // a source whose paragraph count differs from the output's (a reply of two lines)
    EXPECT_TRUE(ChangedParagraphs({"a.", "b."}, OutputParagraphs(written), OutputParagraphs(written + "x")).empty());
}

TEST(ReviewedTranslationsTest, SendsOnlyToAServerThatKeepsAMemory)
{
    test::RecordingHttpServer server;
    const std::vector<ReviewedPair> pairs = {{"Save & close.", "保存并关闭", 0}, {"refused", "x", 3}};
    // Only a POST whose body carries source=refused gets a 400, so of the two pairs one is stored
    // and one fails.
    server.on("/memory", [](const httplib::Request& request, httplib::Response& response) {
        const bool refused = request.method == "POST" && request.body.find("source=refused") != std::string::npos;
        response.status = refused ? 400 : 200;
        response.set_content(refused ? "unknown language code\n" : "stored\n", "text/plain");
    });
    // A GET first asks whether the server keeps a memory, and then one POST follows per pair. Here
    // that makes 3 requests, with stored following pair order.
    ReviewSendOutcome outcome = SendReviewedTranslations("127.0.0.1", server.port(), "dezh", pairs);
    EXPECT_TRUE(outcome.memoryKept);
    EXPECT_EQ(outcome.sent, 1u);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(outcome.stored, (std::vector<bool>{true, false}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "POST");
    // The body is form-encoded: the space becomes %20, & becomes %26, and the target goes through
    // UriComponentEncode.
    EXPECT_EQ(requests[1].body, "lan=dezh&source=Save%20%26%20close.&target=" +
                                    UriComponentEncode(std::string_view("保存并关闭")));

    // With a 404 the memory question fails, so nothing is posted and the request count grows by
    // exactly one, from 3 to 4.
    server.on("/memory", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    outcome = SendReviewedTranslations("127.0.0.1", server.port(), "dezh", pairs);
    EXPECT_FALSE(outcome.memoryKept);
    EXPECT_EQ(outcome.sent + outcome.failed, 0u);
    EXPECT_EQ(server.requests().size(), 4u) << "only the question";
}

} // namespace
} // namespace lindora
