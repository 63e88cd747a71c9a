/*
 * Provides test doubles and helpers shared by the engine tests. ScriptedRandom replays scripted
 * draws and records every range asked for, and FrozenClock records pauses and returns at once.
 * EngineFixture points every endpoint at one recording server whose default handlers decode the
 * request text and answer in each service's JSON shape with <译:text>. Tests set languages and
 * scripts and then call contextFor, which creates the sink they read afterwards. The mutexes let a
 * job on another thread draw and pause while the test thread reads.
 */
#include "EngineTestSupport.h"

#include "support/Encoding.h"
#include "support/JsonDocument.h"

#include <algorithm>
#include <stdexcept>

namespace lindora::test {

void ScriptedRandom::script(std::vector<int> values)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(m_values.end(), values.begin(), values.end());
}

void ScriptedRandom::scriptUnit(std::vector<double> values)
{
    std::lock_guard lock(m_mutex);
    m_units.insert(m_units.end(), values.begin(), values.end());
}

int ScriptedRandom::uniform(int low, int high)
{
    // The range is recorded before the script is checked, so ranges() also lists calls answered
    // with low on an empty script. A scripted value outside low..high throws std::logic_error,
    // which lets a test fail one draw, for example 9 against 1..8.
    std::lock_guard lock(m_mutex);
    m_ranges.emplace_back(low, high);
    if (m_values.empty()) {
        return low;
    }
    const int value = m_values.front();
    m_values.pop_front();
    if (value < low || value > high) {
        throw std::logic_error("scripted draw " + std::to_string(value) + " outside " + std::to_string(low) +
                               ".." + std::to_string(high));
    }
    return value;
}

double ScriptedRandom::unit()
{
    std::lock_guard lock(m_mutex);
    if (m_units.empty()) {
        return 0.5;
    }
    const double value = m_units.front();
    m_units.pop_front();
    return value;
}

std::vector<std::pair<int, int>> ScriptedRandom::ranges() const
{
    std::lock_guard lock(m_mutex);
    return m_ranges;
}

Clock::TimePoint FrozenClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool FrozenClock::delay(std::chrono::milliseconds amount, std::stop_token stop)
{
    // Never waits: it records the amount and returns false only when a stop was already requested.
    std::lock_guard lock(m_mutex);
    m_delays.push_back(amount);
    return !stop.stop_requested();
}

void FrozenClock::set(std::chrono::system_clock::time_point when)
{
    std::lock_guard lock(m_mutex);
    m_now = when;
}

std::vector<std::chrono::milliseconds> FrozenClock::delays() const
{
    std::lock_guard lock(m_mutex);
    return m_delays;
}

std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body)
{
    // Splits on each '&' and then on the first '=' of a pair, and a pair without '=' gets an empty
    // value. An empty body gives no fields, and a trailing '&' adds one field whose name and value
    // are empty. For example, q=a&to gives (q, a) and (to, empty).
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start <= body.size() && !body.empty()) {
        const auto amp = body.find('&', start);
        const std::string pair =
            body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto eq = pair.find('=');
        fields.emplace_back(PercentDecode(pair.substr(0, eq)),
                            eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1)));
        if (amp == std::string::npos) {
            break;
        }
        start = amp + 1;
    }
    return fields;
}

std::string FormField(const std::string& body, const std::string& name)
{
    // The first field with that name wins, and an absent field reads the same as an empty value.
    for (auto& [n, v] : FormFields(body)) {
        if (n == name) {
            return v;
        }
    }
    return {};
}

EngineSettings LocalEngineSettings(const RecordingHttpServer& server)
{
    // Every endpoint is a path on the same server, so a request's path tells which client sent it.
    EngineSettings s;
    s.youdaoWebUrl = server.url(kYoudaoWebPath);
    s.youdaoApiUrl = server.url(kYoudaoApiPath);
    s.youdaoAppKey = "0123456789abcdef";
    s.youdaoAppSecret = "YoudaoSecretYoudaoSecretYoudao12";
    s.iflytekUrl = server.url(kIflytekPath);
    s.iflytekAppId = "5f3a9c1d";
    s.iflytekApiKey = "0123456789abcdef0123456789abcdef";
    s.iflytekApiSecret = "SWWwtGGet1XvU9BwgXxvmVr5CHlJPAJ=";
    s.tencentUrl = server.url(kTencentPath);
    s.tencentSecretId = "AKIDTencentFirstIdTencentFirstId1234";
    s.tencentSecretKey = "TencentFirstKeyTencentFirstKey12";
    s.tencentRetrySecretId = "AKIDTencentRetryIdTencentRetryId1234";
    s.tencentRetrySecretKey = "TencentRetryKeyTencentRetryKey12";
    s.baiduUrl = server.url(kBaiduPath);
    s.baiduAppId = "20151113000005349";
    s.baiduSecretKey = "oshuFYztMrvfv7oeDl58";
    return s;
}

namespace {

std::string quoted(const std::string& text)
{
    // Escapes only quote, backslash, CR and LF for a JSON string literal; every other character is
    // copied unchanged.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The text a fake service translates, without the line break that ends a segment.
std::string trimmed(std::string text)
{
    // Removes every trailing CR and LF. One plus CRLF gives One, and four blanks plus CRLF keep
    // their four blanks.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string base64Decode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    // Takes six bits per alphabet character and emits a byte whenever eight or more are pending,
    // skipping other characters, '=' included. For TWE=, T (19) and W (22) make 12 bits and the
    // byte 77 (M), then E (4) leaves 10 bits and the byte 97 (a). Only low bits are read, so bits
    // shifted out of value's top don't matter.
    for (const char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) {
            continue;
        }
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::string translated(const std::string& text)
{
    // This is the form the dispatcher tests expect in the sink; for example, One plus CRLF becomes
    // <译:One>.
    return "<译:" + trimmed(text) + ">";
}

} // namespace

std::string YoudaoWebReply(const std::string& translation)
{
    return R"({"translation":[)" + quoted(translation) + R"(],"errorCode":"0"})";
}

std::string YoudaoApiReply(const std::string& translation)
{
    return R"({"errorCode":"0","query":"q","translation":[)" + quoted(translation) + R"(],"l":"en2zh-CHS"})";
}

std::string IflytekReply(const std::string& translation)
{
    return R"({"code":0,"message":"success","sid":"its0001","data":{"result":{"from":"en","to":"cn",)"
           R"("trans_result":{"dst":)" +
           quoted(translation) + R"(,"src":"s"}}}})";
}

std::string TencentReply(const std::string& translation)
{
    return R"({"Response":{"TargetText":)" + quoted(translation) +
           R"(,"Source":"en","Target":"zh","RequestId":"r-1"}})";
}

std::string TencentErrorReply(const std::string& code)
{
    // In the Tencent error shape, Error with Code and Message takes the place of TargetText.
    return R"({"Response":{"Error":{"Code":)" + quoted(code) +
           R"(,"Message":"The provided credentials could not be validated."},"RequestId":"r-2"}})";
}

std::string BaiduReply(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string items;
    // Pairs are joined with commas, and an empty list gives an empty trans_result array.
    for (const auto& [src, dst] : pairs) {
        if (!items.empty()) {
            items += ',';
        }
        items += R"({"src":)" + quoted(src) + R"(,"dst":)" + quoted(dst) + "}";
    }
    return R"({"from":"en","to":"zh","trans_result":[)" + items + "]}";
}

std::string BaiduErrorReply(const std::string& code, const std::string& message)
{
    return R"({"error_code":)" + quoted(code) + R"(,"error_msg":)" + quoted(message) + "}";
}

EngineFixture::EngineFixture()
    : settings(LocalEngineSettings(server)), translator(std::make_unique<BaiduTranslator>(settings, random))
{
    translator->load("");
    // Sets the source language, leaving the target at the default parameter of choose.
    choose("英语");
    auto json = [](httplib::Response& res, const std::string& body) {
        res.set_content(body, "application/json");
    };
    server.on(kYoudaoWebPath, [json](const httplib::Request& req, httplib::Response& res) {
        json(res, YoudaoWebReply(translated(FormField(req.body, "q"))));
    });
    server.on(kYoudaoApiPath, [json](const httplib::Request& req, httplib::Response& res) {
        // The Youdao API path carries q in the query string after the first '?'. Without a '?',
        // npos + 1 wraps to 0 and the whole target is parsed.
        json(res, YoudaoApiReply(translated(FormField(req.target.substr(req.target.find('?') + 1), "q"))));
    });
    server.on(kIflytekPath, [json](const httplib::Request& req, httplib::Response& res) {
        JsonDocument body;
        body.parse(req.body);
        // The iFlytek request body is JSON whose data.text holds the text in base64.
        json(res, IflytekReply(translated(base64Decode(body.getText("data.text")))));
    });
    server.on(kTencentPath, [json](const httplib::Request& req, httplib::Response& res) {
        json(res, TencentReply(translated(FormField(req.body, "SourceText"))));
    });
    server.on(kBaiduPath, [json](const httplib::Request& req, httplib::Response& res) {
        const std::string q = FormField(req.body, "q");
        // src is the trimmed text and dst the wrapped one.
        json(res, BaiduReply({{trimmed(q), translated(q)}}));
    });
}

void EngineFixture::choose(const std::string& source, const std::string& target)
{
    languages.setSource(source);
    languages.setTarget(target);
}

EngineContext& EngineFixture::contextFor(const std::string& segment, bool encoded)
{
    // Each call replaces the sink and the stop source, so an earlier stop does not carry over and
    // any reference to the old sink must not be kept.
    sink = std::make_unique<RecordingSink>();
    stopSource = std::stop_source();
    context = std::make_unique<EngineContext>(settings, *translator, languages, random, clock, *sink,
                                              stopSource.get_token());
    context->setIflytekResultHandler([this](const std::string& text) { iflytekResults.push_back(text); });
    context->setSegment(segment, encoded);
    return *context;
}

std::vector<RecordedRequest> EngineFixture::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> found;
    for (RecordedRequest& request : server.requests()) {
        // Matches the path exactly, so the Tencent path / takes only requests to the root itself.
        if (request.path == path) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

std::vector<std::string> EngineFixture::paths() const
{
    std::vector<std::string> found;
    for (const RecordedRequest& request : server.requests()) {
        found.push_back(request.path);
    }
    return found;
}

} // namespace lindora::test
