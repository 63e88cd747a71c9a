// The text page's job without widgets: a recording sink and a recording server.
#include "translate/TextJob.h"

#include "testsupport/RecordingHttpServer.h"
#include "testsupport/RecordingSink.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

// 法语 switches the job to sentence mode: one request per sentence, in order,
// with the language code of the box; the completion line closes the output.
TEST(TextJobTest, SentenceModeSendsOneRequestPerSentence)
{
    test::RecordingHttpServer server;
    server.on("/langtext", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("<" + request.get_param_value("text") + ">", "text/plain; charset=utf-8");
    });
    TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    settings.setLanguageCode("fr");
    settings.setTranslationMode(kSentenceMode);
    test::RecordingSink sink;

    TextJob(settings, sink, server.port()).run(u"Il fait beau. Je sors.\r\nMerci.", {});

    std::vector<std::string> bodies;
    for (const auto& request : server.requests()) {
        bodies.push_back(request.body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"text=Il%20fait%20beau.&lan=fr", "text=%20Je%20sors.&lan=fr",
                                                "text=Merci.&lan=fr"}));
    EXPECT_TRUE(sink.text().ends_with(TextJob::kCompletionLine)) << sink.text();
    EXPECT_TRUE(sink.messages().empty());
}

} // namespace
} // namespace lindora
