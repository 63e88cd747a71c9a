#pragma once

#include "engines/BaiduTranslator.h"
#include "engines/EngineContext.h"
#include "engines/EngineEnvironment.h"
#include "engines/EngineSettings.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/RecordingSink.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace lindora::test {

// Random draws from a script: uniform() hands out the scripted values in order
// (then the lowest allowed one) and records every range asked for; unit() the
// same with its own script (then 0.5).
class ScriptedRandom final : public RandomSource {
public:
    void script(std::vector<int> values);
    void scriptUnit(std::vector<double> values);
    int uniform(int low, int high) override;
    double unit() override;
    // The (low, high) of every uniform() call, in order.
    std::vector<std::pair<int, int>> ranges() const;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_values;
    std::deque<double> m_units;
    std::vector<std::pair<int, int>> m_ranges;
};

// A clock standing at one moment whose pauses return at once (and are recorded).
class FrozenClock final : public EngineClock {
public:
    // 2019-07-10 07:35:43 UTC.
    static constexpr long long kDefaultSeconds = 1562744143;

    TimePoint now() const override;
    bool delay(std::chrono::milliseconds amount, std::stop_token stop) override;
    void set(std::chrono::system_clock::time_point when);
    std::vector<std::chrono::milliseconds> delays() const;

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_now{std::chrono::seconds(kDefaultSeconds)};
    std::vector<std::chrono::milliseconds> m_delays;
};

// The fields of a form body or query, decoded ("+" is a blank), in order.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body);
// The decoded value of one field; empty when absent.
std::string FormField(const std::string& body, const std::string& name);

// Settings whose five endpoints are paths of one server, with test credentials.
EngineSettings LocalEngineSettings(const RecordingHttpServer& server);

// Paths the test server answers under LocalEngineSettings.
inline constexpr const char* kYoudaoWebPath = "/trans";
inline constexpr const char* kYoudaoApiPath = "/api";
inline constexpr const char* kIflytekPath = "/v2/its";
inline constexpr const char* kTencentPath = "/";
inline constexpr const char* kBaiduPath = "/api/trans/vip/translate";

// Replies as the services write them.
std::string YoudaoWebReply(const std::string& translation);
std::string YoudaoApiReply(const std::string& translation);
std::string IflytekReply(const std::string& translation);
std::string TencentReply(const std::string& translation);
std::string TencentErrorReply(const std::string& code);
std::string BaiduReply(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string BaiduErrorReply(const std::string& code, const std::string& message);

// A recording server, settings pointing at it, the language map and selection,
// scripted random draws, a frozen clock, a recording sink and a context over
// all of them. By default every service answers "<译:" + its text + ">"
// (Baidu with src = the text), the source language is 英语 and the target 中文.
class EngineFixture {
public:
    EngineFixture();
    virtual ~EngineFixture() = default;

    // Sets the chosen language names.
    void choose(const std::string& source, const std::string& target = "中文");
    // A fresh context (and sink) for the next client call, with the given
    // segment; the stop source is reset too.
    EngineContext& contextFor(const std::string& segment, bool encoded = true);

    // The requests that reached one path.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    // Each request's path, in arrival order.
    std::vector<std::string> paths() const;

    RecordingHttpServer server;
    EngineSettings settings;
    ScriptedRandom random;
    FrozenClock clock;
    std::unique_ptr<BaiduTranslator> translator;
    LanguageSelection languages;
    std::unique_ptr<RecordingSink> sink;
    std::stop_source stopSource;
    std::unique_ptr<EngineContext> context;
    std::vector<std::string> iflytekResults;
};

} // namespace lindora::test
