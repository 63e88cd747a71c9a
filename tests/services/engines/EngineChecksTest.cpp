// Each stand-in's checks driven directly: a request signed by the tests' own
// signers (written from the documentation) gets its translation, and every way
// the documentation names for a request to fail gets the documented reply.

#include "BaiduService.h"
#include "EngineSigningSupport.h"
#include "EngineTranslator.h"
#include "GlossaryTranslator.h"
#include "IflytekService.h"
#include "StandInCredentials.h"
#include "TencentService.h"
#include "YoudaoService.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/JsonDocument.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace lindora;
using namespace lindora::engines;
using namespace lindora::test;

namespace {

// The fixed clock. Every request's `now` and every signed time stamp (curtime, Timestamp, Date)
// start from it, so the tests can move only one side by 300 or 301 seconds to probe the freshness
// window.
constexpr std::int64_t kNow = 1700000000;

// Each helper builds a request shaped the way the program sends it and signs it with the fixture's
// own signers. It hands the request to a service built on the spot from `s` and `m_translator`,
// and returns the reply; `at` then reads single JSON fields from that reply.
class EngineChecksTest : public ::testing::Test {
protected:
    // The two glossary terms are the only translations available, so an expected output shows
    // exactly which words were replaced. The credentials set here are the ones both the signers
    // and the services read, so an unchanged request passes every check.
    EngineChecksTest()
    {
        m_glossary.addTerm("英语", "apple", "苹果");
        m_glossary.addTerm("法语", "pomme", "苹果(法)");
        s.youdaoAppKey = "0123456789abcdef";
        s.youdaoAppSecret = "FakeYoudaoSecretForTestsOnly0000";
        s.iflytekAppId = "0a1b2c3d";
        s.iflytekApiKey = "00112233445566778899aabbccddeeff";
        s.iflytekApiSecret = "FakeIflytekSecretForTestsOnly+/=";
        s.tencentSecretId = "AKIDFakeTencentSecretIdForTestsOnly0";
        s.tencentSecretKey = "FakeTencentFirstKeyForTestsOnly0";
        s.baiduAppId = "20240000000000001";
        s.baiduSecretKey = "FakeBaiduKeyForTests";
    }

    // Youdao open API, GET as the program sends it; fields may be changed before encoding.
    EngineReply youdao(FieldList fields) const
    {
        // The fields are form-encoded into the query of a GET on /api, the way the open API is
        // called.
        EngineRequest r;
        r.method = "GET";
        r.path = "/api";
        r.query = FormEncode(fields);
        r.now = kNow;
        // A new service is built on every call, so any change a test makes to `s` first is seen by
        // the next request.
        return YoudaoService(s, m_translator).handleApi(r);
    }
    // Field order matters: the "no salt" case below erases index 4, which is salt in this list.
    // The sign covers curtime, so passing another curtime makes only the time check fail, not the
    // signature.
    FieldList youdaoV3(const std::string& q, const std::string& curtime = std::to_string(kNow)) const
    {
        const std::string salt = "a1b2c3";
        return {
            {"q", q},           {"from", "en"},
            {"to", "zh-CHS"},   {"appKey", s.youdaoAppKey},
            {"salt", salt},     {"sign", YoudaoSignV3(s.youdaoAppKey, q, salt, curtime, s.youdaoAppSecret)},
            {"signType", "v3"}, {"curtime", curtime}};
    }

    EngineReply iflytek(const IflytekRequest& signedRequest, std::int64_t now = kNow) const
    {
        EngineRequest r;
        r.method = "POST";
        r.path = "/v2/its";
        r.body = signedRequest.body;
        for (const auto& [name, value] : signedRequest.headers) {
            r.headers.emplace(name, value);
        }
        r.now = now;
        return IflytekService(s, m_translator).handle(r);
    }
    IflytekRequest iflytekSigned(const std::string& from, const std::string& to, const std::string& text,
                                 std::int64_t date = kNow) const
    {
        return SignIflytek("127.0.0.1:10090", HttpDate(date), s.iflytekAppId, s.iflytekApiKey,
                           s.iflytekApiSecret, from, to, text);
    }

    // Tencent: the fields of TextTranslate, signed with key (the first key by default).
    std::map<std::string, std::string> tencentFields(const std::string& text,
                                                     const std::string& source = "en",
                                                     const std::string& target = "zh") const
    {
        return {{"Action", "TextTranslate"}, {"Language", "zh-CN"},
                {"Nonce", "4711"},           {"ProjectId", "0"},
                {"Region", "ap-guangzhou"},  {"SecretId", s.tencentSecretId},
                {"Source", source},          {"SourceText", text},
                {"Target", target},          {"Timestamp", std::to_string(kNow)},
                {"Version", "2018-03-21"}};
    }
    // The Signature is added after the string to sign is built from the other fields, so it never
    // signs itself. `key` lets a case sign with a key the service does not hold.
    EngineReply tencent(std::map<std::string, std::string> fields, const std::string& key,
                        std::int64_t now = kNow) const
    {
        fields["Signature"] = TencentSign(TencentStringToSign("POST", "127.0.0.1:10091", "/", fields), key);
        // The map is turned into a field list in name order before encoding.
        return tencentRaw(FormEncode({fields.begin(), fields.end()}), now);
    }
    // Sends the body exactly as given. The Host header matches the host signed in
    // TencentStringToSign, which lets tests post bodies FormEncode did not write.
    EngineReply tencentRaw(const std::string& body, std::int64_t now = kNow) const
    {
        EngineRequest r;
        r.method = "POST";
        r.path = "/";
        r.headers.emplace("Host", "127.0.0.1:10091");
        r.body = body;
        r.now = now;
        return TencentService(s, m_translator).handle(r);
    }

    // An empty key means the configured secret key. Any other key gives a sign the service must
    // refuse with 54001.
    EngineReply baidu(const std::string& q, const std::string& from, const std::string& to,
                      std::string key = {}) const
    {
        const std::string salt = "0.12345678";
        EngineRequest r;
        r.method = "POST";
        r.path = "/api/trans/vip/translate";
        r.body =
            FormEncode({{"q", q},
                        {"from", from},
                        {"to", to},
                        {"appid", s.baiduAppId},
                        {"salt", salt},
                        {"sign", BaiduSign(s.baiduAppId, q, salt, key.empty() ? s.baiduSecretKey : key)}});
        r.now = kNow;
        return BaiduService(s, m_translator).handle(r);
    }

    // Fails the test if the body is not JSON. The tests compare absent fields with "", relying on
    // a missing path reading as empty.
    static std::string at(const EngineReply& reply, std::string_view path)
    {
        JsonDocument json;
        EXPECT_TRUE(json.parse(reply.body)) << reply.body;
        return json.getScalarText(path);
    }

    // Declared before m_translator, which takes its address, so the glossary is built first.
    translated::GlossaryTranslator m_glossary;
    EngineTranslator m_translator{&m_glossary};
    // Not const: some tests change it between requests, and each helper reads it when it builds
    // its service.
    StandInCredentials s;
};

} // namespace

TEST_F(EngineChecksTest, YoudaoOpenApiTranslatesSignedRequests)
{
    // v3 over a text longer than 20 characters, so the signature covers the cut input
    const EngineReply v3 = youdao(youdaoV3("an apple a day keeps the doctor away\r\n"));
    EXPECT_EQ(v3.status, 200);
    EXPECT_EQ(at(v3, "errorCode"), "0");
    // Only "apple" is replaced, the trailing CRLF does not reach the translation, and "l" names
    // the pair as source2target.
    EXPECT_EQ(at(v3, "translation[0]"), "an 苹果 a day keeps the doctor away");
    EXPECT_EQ(at(v3, "l"), "en2zh-CHS");
    // the edge of the cut: 20 characters are signed as they are, 21 are cut
    for (const char* q : {"apple pie and apples", "apple pies and apples"}) {
        // Both texts must verify, so the service cuts exactly where the signer does, at twenty
        // characters.
        EXPECT_EQ(at(youdao(youdaoV3(q)), "errorCode"), "0") << q;
    }

    // the older MD5 form as the program sends it: upper-case digest, every byte escaped
    const std::string q = "apple";
    FieldList v1 = {{"q", q},
                    {"from", "en"},
                    {"to", "zh-CHS"},
                    {"appKey", s.youdaoAppKey},
                    {"salt", "1700000000123"},
                    {"sign", YoudaoSignV1(s.youdaoAppKey, q, "1700000000123", s.youdaoAppSecret)}};
    EngineRequest r;
    r.method = "GET";
    r.path = "/api";
    // q is written with every byte percent-escaped; the other fields follow, encoded normally,
    // starting after q (begin() + 1).
    r.query = "q=" + PercentEncode(q, false) + "&" + FormEncode({v1.begin() + 1, v1.end()});
    // Seventeen characters are "q=" plus five %XX escapes, one for each letter of "apple".
    ASSERT_EQ(r.query.substr(0, 17), "q=%61%70%70%6C%65");
    const EngineReply md5 = YoudaoService(s, m_translator).handleApi(r);
    EXPECT_EQ(at(md5, "translation[0]"), "苹果") << md5.body;
    // Index 5 is the sign. It is recomputed and then lower-cased by the loop, so the request
    // passing shows the digest is compared without regard to case.
    v1[5].second =
        YoudaoSignV1(s.youdaoAppKey, q, "1700000000123", s.youdaoAppSecret); // lower case works too
    for (char& c : v1[5].second) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(at(youdao(v1), "errorCode"), "0");
}

TEST_F(EngineChecksTest, YoudaoOpenApiRefusalsCarryTheDocumentedCodes)
{
    struct Case {
        const char* what;
        std::function<FieldList(FieldList)> change;
        const char* code;
    };
    // Overwrites every field with that name and leaves the sign as it was, so a changed q or
    // appKey no longer matches its signature.
    const auto set = [](const char* name, std::string value) {
        return [name, value](FieldList f) {
            for (auto& [n, v] : f) {
                if (n == name) {
                    v = value;
                }
            }
            return f;
        };
    };
    const Case cases[] = {
        {"no salt",
         [](FieldList f) {
             // Index 4 of the youdaoV3 list is salt.
             f.erase(f.begin() + 4);
             return f;
         },
         "101"},
        {"empty q", set("q", ""), "113"},
        {"unknown appKey", set("appKey", "fedcba9876543210"), "108"},
        {"wrong sign", set("sign", std::string(64, '0')), "202"},
        {"sign of another text", set("q", "apples"), "202"},
        {"curtime 301 s old", [&](FieldList) { return youdaoV3("apple", std::to_string(kNow - 301)); },
         "206"},
        {"curtime 301 s ahead", [&](FieldList) { return youdaoV3("apple", std::to_string(kNow + 301)); },
         "206"},
        {"curtime not a number", [&](FieldList) { return youdaoV3("apple", "soon"); }, "206"},
        {"signType v2", set("signType", "v2"), "105"},
        {"to zh (Youdao says zh-CHS)", set("to", "zh"), "102"},
        {"from xx", set("from", "xx"), "102"},
        {"text over 5000 characters", [&](FieldList) { return youdaoV3(std::string(5001, 'a')); }, "103"},
    };
    // 300 seconds old is still accepted; the cases use 301 on either side to fall just outside.
    EXPECT_EQ(at(youdao(youdaoV3("apple", std::to_string(kNow - 300))), "errorCode"), "0");
    for (const Case& c : cases) {
        // Each case starts from a valid request for "apple" and changes one thing.
        const EngineReply reply = youdao(c.change(youdaoV3("apple")));
        EXPECT_EQ(reply.status, 200) << c.what;
        EXPECT_EQ(at(reply, "errorCode"), c.code) << c.what << ": " << reply.body;
        // A refusal still answers HTTP 200; the error is in errorCode, and no translation is
        // given.
        EXPECT_EQ(at(reply, "translation[0]"), "") << c.what;
    }
}

// The web demo form is not signed. Only its own fields are checked, and the codes it returns are
// the open API's.
TEST_F(EngineChecksTest, YoudaoWebDemoTakesTheProgramsCodes)
{
    const YoudaoService service(s, m_translator);
    EngineRequest r;
    r.method = "POST";
    r.path = "/trans";
    // q is URI-component encoded with its CRLF. The reply translates "apple" and keeps " pie".
    r.body = "q=" + UriComponentEncode(std::string_view("apple pie\r\n")) + "&from=en&to=zh";
    EXPECT_EQ(at(service.handleWeb(r), "translation[0]"), "苹果 pie");
    r.body = "q=apple&from=en&to=auto";
    EXPECT_EQ(at(service.handleWeb(r), "errorCode"), "102");
    r.body = "q=apple&from=en";
    EXPECT_EQ(at(service.handleWeb(r), "errorCode"), "101");
}

TEST_F(EngineChecksTest, IflytekTranslatesASignedRequest)
{
    // "cn" is iFlytek's code for Chinese; the trailing CRLF must not reach src or dst.
    const EngineReply reply = iflytek(iflytekSigned("en", "cn", "apple\r\n"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(at(reply, "code"), "0");
    EXPECT_EQ(at(reply, "message"), "success");
    EXPECT_EQ(at(reply, "data.result.trans_result.dst"), "苹果");
    EXPECT_EQ(at(reply, "data.result.trans_result.src"), "apple");
    EXPECT_EQ(at(reply, "data.result.from"), "en");
    // Only the prefix of sid is fixed; the rest is not checked.
    EXPECT_TRUE(at(reply, "sid").starts_with("its"));
}

TEST_F(EngineChecksTest, IflytekGatewayRefusals)
{
    const std::string cannotVerify = "HMAC signature cannot be verified";
    const std::string doesNotMatch = "HMAC signature does not match";
    const std::string badDate = "HMAC signature cannot be verified, a valid date or x-date header is "
                                "required for HMAC Authentication";
    struct Case {
        const char* what;
        std::function<void(IflytekRequest&)> change;
        std::int64_t now;
        int status;
        std::string message;
    };
    // Changing the service's clock instead of the Date header keeps the signature valid. kNow +
    // 301 makes the Date 301 seconds old, and kNow - 301 makes it 301 seconds ahead.
    const Case cases[] = {
        {"no Authorization", [](IflytekRequest& r) { r.headers.erase("Authorization"); }, kNow, 401,
         "Unauthorized"},
        {"date 301 s old", [](IflytekRequest&) {}, kNow + 301, 403, badDate},
        {"date 301 s ahead", [](IflytekRequest&) {}, kNow - 301, 403, badDate},
        {"no Date", [](IflytekRequest& r) { r.headers.erase("Date"); }, kNow, 403, badDate},
        {"Date not RFC 1123", [](IflytekRequest& r) { r.headers["Date"] = "2023-11-14T22:13:20Z"; }, kNow,
         403, badDate},
        {"Authorization not parsable", [](IflytekRequest& r) { r.headers["Authorization"] = "hmac api_key"; },
         kNow, 401, cannotVerify},
        {"unknown api_key",
         [](IflytekRequest& r) {
             auto& a = r.headers["Authorization"];
             // Replaces the first four characters of the api_key value in the header, so the key
             // is no longer known.
             a.replace(a.find("0011"), 4, "9999");
         },
         kNow, 401, cannotVerify},
        {"algorithm hmac-sha1",
         [](IflytekRequest& r) {
             auto& a = r.headers["Authorization"];
             a.replace(a.find("hmac-sha256"), 11, "hmac-sha1");
         },
         kNow, 401, cannotVerify},
        {"wrong signature",
         [](IflytekRequest& r) {
             auto& a = r.headers["Authorization"];
             // Eleven is the length of `signature="`. The step flips the low bit of the
             // signature's first character, so the header still parses but the signature differs.
             a[a.find("signature=\"") + 11] ^= 1;
         },
         kNow, 401, doesNotMatch},
        {"signed for another host", [](IflytekRequest& r) { r.headers["Host"] = "itrans.xfyun.cn"; }, kNow,
         401, doesNotMatch},
        {"body changed after signing", [](IflytekRequest& r) { r.body.insert(r.body.size() - 3, "AA"); },
         kNow, 401, doesNotMatch},
        {"no Digest", [](IflytekRequest& r) { r.headers.erase("Digest"); }, kNow, 401, cannotVerify},
    };
    // A Date 300 seconds old still passes the gateway.
    EXPECT_EQ(iflytek(iflytekSigned("en", "cn", "apple"), kNow + 300).status, 200);
    for (const Case& c : cases) {
        IflytekRequest r = iflytekSigned("en", "cn", "apple");
        c.change(r);
        const EngineReply reply = iflytek(r, c.now);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(at(reply, "message"), c.message) << c.what;
        // Gateway refusals carry only a message and no service code.
        EXPECT_EQ(at(reply, "code"), "") << c.what;
    }
}

TEST_F(EngineChecksTest, IflytekServiceRefusals)
{
    struct Case {
        const char* what;
        std::string body; // signed as it stands
        const char* code;
    };
    const std::string app = s.iflytekAppId;
    const Case cases[] = {
        {"not JSON", "{\"common\":{\"app_id\":", "10160"},
        {"empty body", "", "10160"},
        {"another app_id",
         "{\"common\":{\"app_id\":\"ffffffff\"},\"business\":{\"from\":\"en\",\"to\":\"cn\"},"
         "\"data\":{\"text\":\"YXBwbGU=\"}}",
         "10313"},
        {"no app_id", "{\"business\":{\"from\":\"en\",\"to\":\"cn\"},\"data\":{\"text\":\"YXBwbGU=\"}}",
         "10163"},
        {"from auto (not offered)",
         "{\"common\":{\"app_id\":\"" + app +
             "\"},\"business\":{\"from\":\"auto\",\"to\":\"cn\"},\"data\":{\"text\":"
             "\"YXBwbGU=\"}}",
         "10163"},
        {"to zh (iFlytek says cn)",
         "{\"common\":{\"app_id\":\"" + app +
             "\"},\"business\":{\"from\":\"en\",\"to\":\"zh\"},\"data\":{\"text\":"
             "\"YXBwbGU=\"}}",
         "10163"},
        {"no text", "{\"common\":{\"app_id\":\"" + app + "\"},\"business\":{\"from\":\"en\",\"to\":\"cn\"}}",
         "10163"},
        {"text not Base64",
         "{\"common\":{\"app_id\":\"" + app +
             "\"},\"business\":{\"from\":\"en\",\"to\":\"cn\"},\"data\":{\"text\":\"apple!\"}}",
         "10161"},
    };
    for (const Case& c : cases) {
        IflytekRequest r = iflytekSigned("en", "cn", "apple");
        const HashService hash;
        r.body = c.body;
        // After the body is replaced, the Digest and signature are recomputed, so the gateway
        // accepts the request and the body reaches the service's own checks.
        r.headers["Digest"] = "SHA-256=" + hash.sha256Base64(r.body);
        // The signed text must match the gateway's exactly: host, date, request line and digest,
        // joined by single newlines in this order.
        const std::string origin = "host: 127.0.0.1:10090\ndate: " + r.headers["Date"] +
                                   "\nPOST /v2/its HTTP/1.1\ndigest: " + r.headers["Digest"];
        auto& a = r.headers["Authorization"];
        // Keeps the Authorization header up to the opening quote of the signature, then appends
        // the new signature and a closing quote.
        a = a.substr(0, a.find("signature=\"") + 11) + hash.hmacSha256Base64(s.iflytekApiSecret, origin) +
            "\"";
        const EngineReply reply = iflytek(r);
        // Service refusals answer 200 with a code and a non-empty message, unlike gateway
        // refusals.
        EXPECT_EQ(reply.status, 200) << c.what;
        EXPECT_EQ(at(reply, "code"), c.code) << c.what << ": " << reply.body;
        EXPECT_FALSE(at(reply, "message").empty()) << c.what;
    }
}

TEST_F(EngineChecksTest, TencentTranslatesAndRefusesAsDocumented)
{
    // The "&" must survive form encoding and come back as it was in TargetText.
    const EngineReply ok = tencent(tencentFields("apple & pie"), s.tencentSecretKey);
    EXPECT_EQ(at(ok, "Response.TargetText"), "苹果 & pie") << ok.body;
    EXPECT_EQ(at(ok, "Response.Source"), "en");
    EXPECT_EQ(at(ok, "Response.Target"), "zh");
    EXPECT_EQ(at(ok, "Response.Error.Code"), "");
    // Only the length of RequestId is fixed, 36 characters.
    EXPECT_EQ(at(ok, "Response.RequestId").size(), 36u);
    // A time stamp 300 seconds old is still accepted.
    EXPECT_EQ(at(tencent(tencentFields("apple"), s.tencentSecretKey, kNow + 300), "Response.TargetText"),
              "苹果");

    struct Case {
        const char* what;
        std::function<void(std::map<std::string, std::string>&)> change;
        std::string key;
        std::int64_t now;
        const char* code;
    };
    const std::string key = s.tencentSecretKey;
    const Case cases[] = {
        {"no Nonce", [](auto& f) { f.erase("Nonce"); }, key, kNow, "MissingParameter"},
        {"unknown SecretId", [](auto& f) { f["SecretId"] = "AKIDnobody"; }, key, kNow,
         "AuthFailure.SecretIdNotFound"},
        {"time stamp 301 s old", [](auto&) {}, key, kNow + 301, "AuthFailure.SignatureExpire"},
        {"time stamp 301 s ahead", [](auto&) {}, key, kNow - 301, "AuthFailure.SignatureExpire"},
        {"signed with another key", [](auto&) {}, "FakeTencentOtherKeyForTestsOnly0", kNow,
         "AuthFailure.SignatureFailure"},
        {"another action", [](auto& f) { f["Action"] = "LanguageDetect"; }, key, kNow, "InvalidAction"},
        {"another version", [](auto& f) { f["Version"] = "2017-03-12"; }, key, kNow, "NoSuchVersion"},
        {"no SourceText", [](auto& f) { f.erase("SourceText"); }, key, kNow, "MissingParameter"},
        {"source xx", [](auto& f) { f["Source"] = "xx"; }, key, kNow,
         "UnsupportedOperation.UnsupportedSourceLanguage"},
        {"target auto", [](auto& f) { f["Target"] = "auto"; }, key, kNow,
         "UnsupportedOperation.UnSupportedTargetLanguage"},
        {"text over 6000 characters", [](auto& f) { f["SourceText"] = std::string(6001, 'a'); }, key, kNow,
         "UnsupportedOperation.TextTooLong"},
    };
    for (const Case& c : cases) {
        auto fields = tencentFields("apple");
        c.change(fields);
        const EngineReply reply = tencent(fields, c.key, c.now);
        EXPECT_EQ(reply.status, 200) << c.what;
        EXPECT_EQ(at(reply, "Response.Error.Code"), c.code) << c.what << ": " << reply.body;
        EXPECT_EQ(at(reply, "Response.TargetText"), "") << c.what;
    }
    // Language zh-CN asks for Chinese messages
    EXPECT_EQ(
        at(tencent(tencentFields("apple"), "FakeTencentOtherKeyForTestsOnly0"), "Response.Error.Message"),
        "签名错误。签名计算错误，请对照调用方式中的签名方法文档检查签名计算过程。");
}

TEST_F(EngineChecksTest, TencentFormDecodingOfUnencodedBodies)
{
    // A client that writes the body without percent-encoding passes exactly when
    // nothing in it has a meaning in a form: a "+" in the Base64 signature is read
    // as a blank and the signature fails.
    int passed = 0;
    int refused = 0;
    // A new Nonce changes the signature. The loop stops once one signature with "+" and one
    // without have been seen, or after a hundred nonces.
    for (int nonce = 1000; nonce < 1100 && (passed == 0 || refused == 0); ++nonce) {
        auto fields = tencentFields("apple");
        fields["Nonce"] = std::to_string(nonce);
        const std::string signature =
            TencentSign(TencentStringToSign("POST", "127.0.0.1:10091", "/", fields), s.tencentSecretKey);
        std::string raw;
        // The map gives the fields in name order; values are written raw, with no
        // percent-encoding.
        for (const auto& [name, value] : fields) {
            raw += name + "=" + value + "&";
        }
        raw += "Signature=" + signature;
        const std::string code = at(tencentRaw(raw), "Response.Error.Code");
        // The expected outcome is chosen by the signature alone: a "+" decodes as a blank, so only
        // signatures without one still match.
        if (signature.find('+') == std::string::npos) {
            EXPECT_EQ(code, "") << signature;
            ++passed;
        } else {
            EXPECT_EQ(code, "AuthFailure.SignatureFailure") << signature;
            ++refused;
        }
    }
    // Both checks make sure each branch really ran within the hundred nonces.
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(EngineChecksTest, TencentSecondKeyAndSha256)
{
    // With no retry id set, the retry key must verify requests signed for the first SecretId.
    s.tencentRetrySecretKey = "FakeTencentRetryKeyForTestsOnly0";
    // without its own id the retry key is a second key of the first id
    EXPECT_EQ(at(tencent(tencentFields("apple"), s.tencentRetrySecretKey), "Response.TargetText"), "苹果");
    // with its own id it signs for that id only
    s.tencentRetrySecretId = "AKIDFakeTencentRetryIdForTestsOnly00";
    // Once the retry id is set, the same key signed for the first id is refused.
    EXPECT_EQ(at(tencent(tencentFields("apple"), s.tencentRetrySecretKey), "Response.Error.Code"),
              "AuthFailure.SignatureFailure");
    auto fields = tencentFields("apple");
    fields["SecretId"] = s.tencentRetrySecretId;
    EXPECT_EQ(at(tencent(fields, s.tencentRetrySecretKey), "Response.TargetText"), "苹果");

    fields = tencentFields("apple");
    // SignatureMethod is added before the string to sign is built, so it is signed too. The
    // signature is HMAC-SHA256 in Base64, made directly rather than by TencentSign.
    fields["SignatureMethod"] = "HmacSHA256";
    fields["Signature"] = HashService().hmacSha256Base64(
        s.tencentSecretKey, TencentStringToSign("POST", "127.0.0.1:10091", "/", fields));
    EXPECT_EQ(at(tencentRaw(FormEncode({fields.begin(), fields.end()})), "Response.TargetText"), "苹果");
}

TEST_F(EngineChecksTest, BaiduTranslatesLinesAndRefusesAsDocumented)
{
    // Each CRLF-separated line becomes its own entry. Index 2 reads empty, so the trailing line
    // break adds no entry with text.
    const EngineReply ok = baidu("apple\r\npomme de terre\r\n", "en", "zh");
    EXPECT_EQ(at(ok, "trans_result[0].dst"), "苹果") << ok.body;
    EXPECT_EQ(at(ok, "trans_result[1].src"), "pomme de terre");
    EXPECT_EQ(at(ok, "trans_result[2].src"), "");
    EXPECT_NE(ok.body.find("\\u82f9\\u679c"), std::string::npos) << "Baidu writes \\u escapes: " << ok.body;
    // the Baidu codes of other languages pick their glossary table
    EXPECT_EQ(at(baidu("pomme", "fra", "zh"), "trans_result[0].dst"), "苹果(法)");
    // With "auto" the reply names the detected source language.
    const EngineReply detected = baidu("apple", "auto", "zh");
    EXPECT_EQ(at(detected, "from"), "en");
    EXPECT_EQ(at(detected, "to"), "zh");

    EXPECT_EQ(at(baidu("apple", "en", "zh", "AnotherKeyForTests00"), "error_code"), "54001");
    EXPECT_EQ(at(baidu("apple", "en", "zh", "AnotherKeyForTests00"), "error_msg"), "Invalid Sign");
    // "auto" is accepted as a source but refused as a target.
    EXPECT_EQ(at(baidu("apple", "en", "auto"), "error_code"), "58001");
    EXPECT_EQ(at(baidu("apple", "fr", "zh"), "error_code"), "58001"); // Baidu says fra
    EXPECT_EQ(at(baidu("", "en", "zh"), "error_code"), "54000");
    s.baiduAppId = "20240000000000002";
    const EngineReply unknown = baidu("apple", "en", "zh");
    s.baiduAppId = "20240000000000001";
    // Signed correctly with the known key, but for an appid the service does not know, so the
    // refusal is 52003 rather than a sign error.
    EngineRequest r;
    r.method = "POST";
    r.body = "q=apple&from=en&to=zh&appid=20240000000000002&salt=1&sign=" +
             BaiduSign("20240000000000002", "apple", "1", s.baiduSecretKey);
    EXPECT_EQ(at(BaiduService(s, m_translator).handle(r), "error_code"), "52003");
    EXPECT_EQ(at(BaiduService(s, m_translator).handle(r), "error_msg"), "UNAUTHORIZED USER");
    (void)unknown;
}

// Whatever arrives, every handler answers and nothing throws.
TEST_F(EngineChecksTest, RandomBytesNeverBreakAHandler)
{
    // A fixed seed makes every run send the same 3000 requests, so a failure can be repeated.
    std::mt19937 random(20240601);
    auto bytes = [&random](std::size_t max) {
        // The length is drawn below max, so it can be zero, which gives an empty string.
        std::string out(random() % max, '\0');
        for (char& c : out) {
            // mostly the characters that mean something in the requests
            static const std::string kSpecial = "%=&+{}\":,[]\\\n\r ";
            // About one character in three is drawn from kSpecial; the rest are any byte.
            c = random() % 3 == 0 ? kSpecial[random() % kSpecial.size()] : static_cast<char>(random() % 256);
        }
        return out;
    };
    const YoudaoService youdaoService(s, m_translator);
    const IflytekService iflytekService(s, m_translator);
    const TencentService tencentService(s, m_translator);
    const BaiduService baiduService(s, m_translator);
    for (int i = 0; i < 3000; ++i) {
        EngineRequest r;
        r.method = i % 2 ? "POST" : "GET";
        r.query = bytes(200);
        r.body = bytes(400);
        // Every third request (when i % 3 is 0) starts its Authorization with the known api_key,
        // so the iFlytek checks get past the key lookup.
        r.headers.emplace("Authorization",
                          i % 3 ? bytes(120) : "api_key=\"" + s.iflytekApiKey + "\", " + bytes(80));
        // Every fifth request carries a valid Date, so the date check can pass too.
        r.headers.emplace("Date", i % 5 ? bytes(40) : HttpDate(kNow));
        r.headers.emplace("Host", bytes(20));
        r.now = kNow;
        // Each request goes to all five handlers.
        for (const EngineReply& reply :
             {youdaoService.handleApi(r), youdaoService.handleWeb(r), iflytekService.handle(r),
              tencentService.handle(r), baiduService.handle(r)}) {
            JsonDocument json;
            // Every reply must be valid JSON with a non-empty outcome, whatever bytes arrived.
            ASSERT_TRUE(json.parse(reply.body)) << reply.body;
            ASSERT_FALSE(reply.outcome.empty());
        }
    }
}
