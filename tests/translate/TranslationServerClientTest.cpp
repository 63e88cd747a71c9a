// The translation server client against a real HTTP server on 127.0.0.1 that
// records every request.

#include "translate/TranslationServerClient.h"

#include "support/Guarded.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/RecordingSink.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace lindora {
namespace {

using test::RecordingHttpServer;
using test::RecordingSink;

// Text the client writes in place of a translation it could not get; the cases below compare sink
// output against it.
constexpr const char* kReminder = TranslationServerClient::kReminderText;

// Shared by every test: one recording server, settings aimed at it, a recording sink and a stop
// source that each client() uses.
class TranslationServerClientTest : public ::testing::Test {
protected:
    TranslationServerClientTest()
    {
        // Loopback address, so the client reaches m_server; the port is passed separately in
        // client().
        m_settings.setServerAddress("127.0.0.1");
        // the reply names what arrived, so each output shows what was sent
        answerWith([](const httplib::Request& request, httplib::Response& response) {
            // Wrapping the body in brackets puts exactly what the client posted into the sink,
            // e.g. a post of "text=Hi.&lan=lienzh" is written as "[text=Hi.&lan=lienzh]".
            response.set_content("[" + request.body + "]", "text/plain; charset=utf-8");
        });
    }

    // The client posts only to /langtext, so replacing this handler overrides the echo set up in
    // the constructor.
    void answerWith(RecordingHttpServer::Handler handler) { m_server.on("/langtext", std::move(handler)); }

    void answerBody(std::string body, int status = 200)
    {
        // Body and status are captured by value because the handler outlives this call.
        answerWith([body, status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "text/html");
        });
    }

    // Each call builds a fresh client on the shared settings, sink and stop token, so later
    // settings changes and stop requests reach it; the string is the message shown when a step
    // faults.
    TranslationServerClient client()
    {
        return {m_settings, m_sink, "错误:翻译错误", m_stop.get_token(), m_server.port()};
    }

    RecordingHttpServer m_server;
    TranslationSettings m_settings;
    RecordingSink m_sink;
    // Clients built with {} instead of this token can never be stopped.
    std::stop_source m_stop;
};

TEST_F(TranslationServerClientTest, PostsTheSegmentWithTheDefaultHeaders)
{
    // An encoded CRLF at the end marks a paragraph end.
    client().handleSegment("Good%20day.%0D%0A");

    ASSERT_EQ(m_server.requestCount(), 1u);
    const auto request = m_server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/langtext");
    // The CRLF is not sent, no full stop is added because the text already ends in "." and the
    // language code defaults to "lienzh".
    EXPECT_EQ(request.body, "text=Good%20day.&lan=lienzh");
    const std::string url = "http://127.0.0.1:" + std::to_string(m_server.port()) + "/langtext";
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Referer"), url);
    EXPECT_EQ(request.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.headerCount("Cookie"), 0u);
    // The echoed reply is followed by CRLF and four spaces, which restore the paragraph layout.
    EXPECT_EQ(m_sink.text(), "[text=Good%20day.&lan=lienzh]\r\n    ");
    // A successful step shows no message box.
    EXPECT_TRUE(m_sink.messages().empty());
}

TEST_F(TranslationServerClientTest, ClosesSentencesAndParagraphsWithAFullStop)
{
    const struct {
        const char* segment;
        const char* sent;
        const char* output;
    } cases[] = {
        // paragraph ends: the line break is not sent, the layout is restored
        {"See%20you.%0D%0A", "See%20you.", "[text=See%20you.&lan=lienzh]\r\n    "},
        {"See%20you%0D%0A", "See%20you.", "[text=See%20you.&lan=lienzh]\r\n    "},
        {"Bye%20%0D%0A", "Bye%20.", "[text=Bye%20.&lan=lienzh]\r\n    "},
        {"%20%20%20%0D%0A", "%20%20%20.", "[text=%20%20%20.&lan=lienzh]\r\n    "},
        {"%E4%BD%A0%E5%A5%BD%E3%80%82%0D%0A", "%E4%BD%A0%E5%A5%BD%E3%80%82.",
         "[text=%E4%BD%A0%E5%A5%BD%E3%80%82.&lan=lienzh]\r\n    "},
        // sentences inside a paragraph follow each other on one line
        {"Pi%20is%203.14.", "Pi%20is%203.14.", "[text=Pi%20is%203.14.&lan=lienzh]"},
        {"%20Done", "%20Done.", "[text=%20Done.&lan=lienzh]"},
        {"%E5%A5%BD%E3%80%82", "%E5%A5%BD%E3%80%82.", "[text=%E5%A5%BD%E3%80%82.&lan=lienzh]"},
    };
    // A full stop is added unless the encoded text already ends in an ASCII "."; trailing spaces
    // are kept ("Bye%20."), and an encoded CJK full stop still gets one. Only segments ending in
    // an encoded CRLF get the line break.
    for (const auto& c : cases) {
        RecordingSink sink;
        // A fresh sink per case, so each output is checked alone.
        TranslationServerClient(m_settings, sink, "错误:翻译错误", {}, m_server.port())
            .handleSegment(c.segment);
        ASSERT_FALSE(m_server.requests().empty());
        // back() is the request this case just made; the count check after the loop proves one
        // request per case.
        EXPECT_EQ(m_server.requests().back().body, std::string("text=") + c.sent + "&lan=lienzh")
            << c.segment;
        EXPECT_EQ(sink.text(), c.output) << c.segment;
    }
    EXPECT_EQ(m_server.requestCount(), std::size(cases));
}

TEST_F(TranslationServerClientTest, WritesEmptyAndQuoteLinesWithoutARequest)
{
    // Empty lines, lines of spaces, and a straight quote or closing curly quote after at most one
    // space are written locally: quotes become an ASCII quote, and every case ends with the
    // paragraph break.
    const std::pair<const char*, const char*> cases[] = {
        {"%0D%0A", "\r\n    "},
        {"%20%0D%0A", "\r\n    "},
        {"%20%20%0D%0A", "\r\n    "},
        {"%22%0D%0A", "\"\r\n    "},
        {"%20%22%0D%0A", "\"\r\n    "},
        {"%E2%80%9D%0D%0A", "\"\r\n    "},
        {"%20%E2%80%9D%0D%0A", "\"\r\n    "},
    };
    for (const auto& [segment, output] : cases) {
        RecordingSink sink;
        TranslationServerClient(m_settings, sink, "错误:翻译错误", {}, m_server.port())
            .handleSegment(segment);
        EXPECT_EQ(sink.text(), output) << segment;
    }
    EXPECT_EQ(m_server.requestCount(), 0u);

    // near misses go to the server
    client().handleSegment("%20%20%22%0D%0A");
    client().handleSegment("%E2%80%9C%0D%0A");
    EXPECT_EQ(m_server.requestCount(), 2u);
}

TEST_F(TranslationServerClientTest, ReadsTheSettingsAtEveryRequest)
{
    // One client is kept across the settings change below.
    auto c = client();
    c.handleSegment("One%0D%0A");
    m_settings.setLanguageCode("dezh");
    // localhost still reaches the loopback server, so the second request arrives and its Referer
    // shows the new host name.
    m_settings.setServerAddress("localhost");
    c.handleSegment("Zwei%0D%0A");

    ASSERT_EQ(m_server.requestCount(), 2u);
    EXPECT_EQ(m_server.requests().at(0).body, "text=One.&lan=lienzh");
    // The new code is used, so the client reads the settings at each request instead of keeping
    // the values it was built with.
    EXPECT_EQ(m_server.requests().at(1).body, "text=Zwei.&lan=dezh");
    EXPECT_EQ(m_server.requests().at(1).header("Referer"),
              "http://localhost:" + std::to_string(m_server.port()) + "/langtext");
}

TEST_F(TranslationServerClientTest, WritesTheReminderInPlaceOfAFailedTranslation)
{
    const struct {
        const char* what;
        int status;
        std::string body;
        std::string output;
    } cases[] = {
        {"empty reply", 200, "", std::string(kReminder) + "\r\n    "},
        {"server error page", 500, "<html><h1>500 Internal Server Error</h1></html>",
         std::string(kReminder) + "\r\n    "},
        {"error text in a 200 reply", 200, "x 500 Internal Server Error x",
         std::string(kReminder) + "\r\n    "},
        {"other error pages are written as the translation", 404, "<html>404 Not Found</html>",
         "<html>404 Not Found</html>\r\n    "},
        {"the error text is matched with its case", 200, "500 internal server error",
         "500 internal server error\r\n    "},
        {"a reply that begins with a zero byte is empty", 200, std::string("\0ab", 3),
         std::string(kReminder) + "\r\n    "},
        {"a reply ends at its first zero byte", 200, std::string("ab\0cd", 5), "ab\r\n    "},
    };
    // Each case replaces the reply first. The reminder appears for an empty body, a 500 status, or
    // a body containing the error text in its exact case; other error pages count as translations,
    // and the body is cut at its first zero byte.
    for (const auto& c : cases) {
        answerBody(c.body, c.status);
        RecordingSink sink;
        TranslationServerClient(m_settings, sink, "错误:翻译错误", {}, m_server.port())
            .handleSegment("Hi%0D%0A");
        EXPECT_EQ(sink.text(), c.output) << c.what;
        // A failed translation is not a fault, so no message box appears.
        EXPECT_TRUE(sink.messages().empty()) << c.what;
    }

    // a sentence gets the reminder without a line break
    answerBody("");
    // Without the encoded CRLF no line break follows the reminder.
    client().handleSegment("Hi");
    EXPECT_EQ(m_sink.text(), kReminder);
    // translate() returns the reminder directly, without writing to the sink.
    EXPECT_EQ(client().translate("Hi."), kReminder);
}

TEST_F(TranslationServerClientTest, WritesTheReminderWhenNoServerAnswers)
{
    // The port of a server destroyed at once, so nothing listens on it when the client connects.
    int closedPort = 0;
    {
        RecordingHttpServer gone;
        closedPort = gone.port();
    }
    // A refused connection ends like an empty reply: reminder, paragraph break, no message.
    TranslationServerClient(m_settings, m_sink, "错误:翻译错误", {}, closedPort).handleSegment("Hi%0D%0A");
    EXPECT_EQ(m_sink.text(), std::string(kReminder) + "\r\n    ");
    EXPECT_TRUE(m_sink.messages().empty());
}

// A server that sends more than any translation can be: the exchange fails at the
// request routine's cap, and the reminder stands in for a huge "translation".
TEST_F(TranslationServerClientTest, WritesTheReminderForAReplyPastTheCap)
{
    answerWith([](const httplib::Request&, httplib::Response& response) {
        // Offers 64 KiB pieces until 64 MiB have gone out; returning false ends the stream, also
        // when a write fails because the client dropped the connection.
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            static const std::string piece(64 * 1024, 'x');
            return offset < 64u * 1024 * 1024 && sink.write(piece.data(), piece.size());
        });
    });
    client().handleSegment("Hi%0D%0A");
    // Stops here so a flood of 'x' is not printed by the check below.
    ASSERT_LT(m_sink.text().size(), 1000u) << "a huge reply was taken as the translation";
    EXPECT_EQ(m_sink.text(), std::string(kReminder) + "\r\n    ");
    EXPECT_TRUE(m_sink.messages().empty());
}

TEST_F(TranslationServerClientTest, KeepsEveryCharacterOfTheReply)
{
    // characters outside GBK (emoji, an extension-B ideograph, the won sign) are
    // shown as they are; bytes that are not UTF-8 become U+FFFD
    answerBody("你好 😀 𠀀 ₩ é");
    client().handleSegment("Hi%0D%0A");
    // Every character reaches the sink unchanged, also those outside the BMP.
    EXPECT_EQ(m_sink.text(), "你好 😀 𠀀 ₩ é\r\n    ");

    answerBody("ab\xFF\xFE"
               "c");
    // Each of the two bad bytes becomes its own U+FFFD, three bytes each in UTF-8.
    EXPECT_EQ(client().translate("x."), "ab\xEF\xBF\xBD\xEF\xBF\xBD"
                                        "c");
}

// A sink whose output box fails: the fault must land in the step's guarded block.
class FailingOutputSink final : public JobSink {
public:
    // Every text output throws, so a step faults both with and without a request; the other
    // members forward to a recorder so its messages can be checked.
    void appendText(std::string_view) override { throw std::runtime_error("output box gone"); }
    void setProgress(int percent) override { m_recorder.setProgress(percent); }
    MessageAnswer showMessage(const Message& message) override { return m_recorder.showMessage(message); }
    void jobFinished() override { m_recorder.jobFinished(); }

    RecordingSink m_recorder;
};

TEST_F(TranslationServerClientTest, ShowsTheBlockMessageOnAFaultAndGoesOn)
{
    FailingOutputSink sink;
    // A block message different from the fixture's, so the test can tell which one was shown.
    TranslationServerClient failing(m_settings, sink, "错误:预览翻译错误", {}, m_server.port());
    failing.handleSegment("Hi%0D%0A"); // fault after the request
    failing.handleSegment("%0D%0A");   // fault without a request
    // A sentence without a line break still makes a request and then faults on output.
    failing.handleSegment("Again");

    const auto messages = sink.m_recorder.messages();
    // One message per faulting step: each fault is caught and the client goes on to the next
    // segment.
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& message : messages) {
        EXPECT_EQ(message.text, "错误:预览翻译错误");
        EXPECT_EQ(message.title, "");
        EXPECT_EQ(message.buttons, MessageButtons::Ok);
    }
    // "Hi" and "Again" made requests; the empty line made none.
    EXPECT_EQ(m_server.requestCount(), 2u);
    // Every guarded block opened for a step was closed even though its body threw.
    EXPECT_EQ(openGuardedBlocks(), 0);
}

TEST_F(TranslationServerClientTest, AStopAbortsTheRequestInFlightAndAppendsNothing)
{
    // the server would hold the reply far longer than the test waits
    answerWith(
        m_server.delayed(std::chrono::seconds(60), [](const httplib::Request&, httplib::Response& response) {
            response.set_content("too late", "text/plain");
        }));
    auto c = client();
    // The step runs on another thread so this one can stop it; c outlives the future because get()
    // is called below.
    auto step = std::async(std::launch::async, [&] { c.handleSegment("Slow%20one%0D%0A"); });
    // The stop is requested only once the request has arrived, so it must abort the request in
    // flight.
    ASSERT_TRUE(m_server.waitForRequests(1));
    m_stop.request_stop();
    // Twenty seconds is far below the sixty-second hold, so a ready future proves the abort.
    ASSERT_EQ(step.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the request was not aborted";
    // get() rethrows any exception from the step.
    step.get();

    // a stopped client neither sends nor appends, also for lines that need no request
    c.handleSegment("Next%0D%0A");
    c.handleSegment("%0D%0A");
    c.handleSegment("%22%0D%0A");
    EXPECT_EQ(m_sink.text(), "");
    EXPECT_TRUE(m_sink.messages().empty());
    // Only the aborted request ever reached the server.
    EXPECT_EQ(m_server.requestCount(), 1u);
}

} // namespace
} // namespace lindora
