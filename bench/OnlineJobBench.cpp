// The online job's own costs, apart from the engines and the 100 ms pause it
// keeps before each request: preparing the work text of a long source (which
// must stay linear, also for a text of blank lines), and one whole job against
// a Baidu stand-in on 127.0.0.1, per paragraph (cutting, signing, the HTTP
// exchange, reading the reply, writing the line).

#include "core/JobSink.h"
#include "engines/BaiduTranslator.h"
#include "engines/EngineContext.h"
#include "engines/EngineDispatcher.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <thread>

namespace {

using namespace lindora;

std::u16string paragraphs(std::size_t megabytes)
{
    // The chunk mixes an English line, a Chinese line ending in full-width punctuation and two
    // blank lines, so the preparation meets both languages and empty paragraphs.
    const std::u16string chunk = u"The committee met on 3 May to review the draft budget.\r\n"
                                 u"委员会于五月召开会议审议草案。成员们提出了若干问题！\r\n\r\n\r\n";
    std::u16string source;
    // size() * 2 counts each UTF-16 code unit as two bytes against megabytes << 20; for 1, the
    // loop stops at the first whole chunk at or past 1,048,576 bytes.
    while (source.size() * 2 < (megabytes << 20)) {
        source += chunk;
    }
    return source;
}

void BM_PrepareOnlineWorkText(benchmark::State& state)
{
    const std::u16string source = paragraphs(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrepareOnlineWorkText(source, "en"));
    }
    // Bytes are counted two per UTF-16 code unit, the same measure the generator uses.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}
BENCHMARK(BM_PrepareOnlineWorkText)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_PrepareOnlineWorkTextOfBlankLines(benchmark::State& state)
{
    // Only line breaks, then one letter at the very end; items are the blank lines, so the 100,000
    // and 1,000,000 runs compare per line.
    std::u16string source;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        source += u"\r\n";
    }
    source += u"x";
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrepareOnlineWorkText(source, "en"));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrepareOnlineWorkTextOfBlankLines)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Counts the bytes of appended text and answers every message with Ok, so the job never waits on a
// user and its output survives only as a size.
class NullSink final : public JobSink {
public:
    void appendText(std::string_view text) override { bytes += text.size(); }
    void setProgress(int) override {}
    MessageAnswer showMessage(const Message&) override { return MessageAnswer::Ok; }
    void jobFinished() override {}
    std::size_t bytes = 0;
};

// Always Baidu, label 1.
class FirstChoice final : public RandomSource {
public:
    // uniform returns its lower bound and unit the midpoint 0.5, so every iteration takes the same
    // choices.
    int uniform(int low, int) override { return low; }
    double unit() override { return 0.5; }
};

// The pause before each request is the job's design, not its cost: skipped.
class NoPauseClock final : public EngineClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    // Returns at once, true unless a stop was requested, so the requested pause costs nothing.
    bool delay(std::chrono::milliseconds, std::stop_token stop) override { return !stop.stop_requested(); }
};

void BM_OnlineJobPerParagraph(benchmark::State& state)
{
    httplib::Server server;
    // The same fixed JSON answers every request, whatever its text, so each paragraph gets one
    // translated line.
    server.Post("/api/trans/vip/translate", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"from":"en","to":"zh","trans_result":[{"src":"a","dst":"委员会审议预算草案"}]})",
                        "application/json");
    });
    // The loop below waits until the listener runs, since a request sent earlier could fail to
    // connect.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    EngineSettings settings;
    settings.baiduUrl = "http://127.0.0.1:" + std::to_string(port);
    settings.baiduAppId = "20240000000000001";
    settings.baiduSecretKey = "BenchmarkKeyNotReal0";
    FirstChoice random;
    NoPauseClock clock;
    BaiduTranslator translator(settings, random);
    translator.load("");
    LanguageSelection languages;
    languages.setSource("英语");
    languages.setTarget("中文");
    const std::int64_t count = state.range(0);
    std::u16string source;
    for (std::int64_t i = 0; i < count; ++i) {
        source += u"The committee met on 3 May to review the draft budget.\r\n";
    }
    for (auto _ : state) {
        NullSink sink;
        // A fresh sink and context each iteration keep counts and state from carrying over between
        // iterations.
        EngineContext context(settings, translator, languages, random, clock, sink);
        EngineDispatcher(context).run(source);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Stopped after timing and joined before the server leaves scope, as the serving thread holds
    // it by reference.
    server.stop();
    serving.join();
}
BENCHMARK(BM_OnlineJobPerParagraph)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
