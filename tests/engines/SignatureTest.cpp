// The engines' signatures against the worked examples of the services' public
// documentation, and the pieces the signed requests are built from.
#include "EngineTestSupport.h"
#include "engines/BaiduTranslator.h"
#include "engines/IflytekClient.h"
#include "engines/TencentClient.h"
#include "engines/YoudaoApiClient.h"
#include "testsupport/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lindora {
namespace {

// The expected hash is fixed, so any change in how the four inputs are joined or hashed fails this
// test.
TEST(Signatures, BaiduSignsTheDocumentedExample)
{
    // appid 2015063000000001, q "apple", salt 1435660288, key 12345678.
    EXPECT_EQ(BaiduTranslator::sign("2015063000000001", "apple", "1435660288", "12345678"),
              "f89f9594663708c1605f3d736d01d2d4");
}

TEST(Signatures, TencentSignsTheDocumentedExample)
{
    // The parameters are passed already sorted by name, as a single query string after the method
    // and the host with its path.
    const std::string stringToSign = TencentStringToSign(
        "GET", "cvm.tencentcloudapi.com/",
        "Action=DescribeInstances&InstanceIds.0=ins-09dx96dg&Limit=20&Nonce=11886&Offset=0&Region=ap-"
        "guangzhou"
        "&SecretId=AKQXu4ujftB4fLGJOee93XAohUXv9MFCBPQF&Timestamp=1465185768&Version=2017-03-12");
    EXPECT_EQ(TencentSignature(stringToSign, "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE"),
              "EliP9YW3pW28FpsEdkXt/+WcGeI=");
}

TEST(Signatures, IflytekSignsTheDocumentedExample)
{
    const std::string origin =
        "host: iat-api.xfyun.cn\ndate: Wed, 10 Jul 2019 07:35:43 GMT\nGET /v2/iat HTTP/1.1";
    const std::string signature = IflytekSignature("secretxxxxxxxx2df7900c09xxxxxxxx", origin);
    EXPECT_EQ(signature, "Hp3Ty4ZkSBmL8jKyOLpQiv9Sr5nvmeYEH7WsL/ZO2Jg=");
    // The documented authorization form, with the digest among the signed headers.
    EXPECT_EQ(IflytekAuthorization("keyxxxxxxxx8ee279348519exxxxxxxx", signature),
              "api_key=\"keyxxxxxxxx8ee279348519exxxxxxxx\", algorithm=\"hmac-sha256\", "
              "headers=\"host date request-line digest\", "
              "signature=\"Hp3Ty4ZkSBmL8jKyOLpQiv9Sr5nvmeYEH7WsL/ZO2Jg=\"");
}

TEST(Signatures, IflytekOriginHasThreeLineFeedsAndNoCarriageReturn)
{
    // The origin has four lines in a fixed order: host, date, request line and digest. They are
    // joined by bare line feeds, so there are three "\n" and no "\r".
    const std::string origin =
        IflytekSignatureOrigin("itrans.xfyun.cn", "Wed, 10 Jul 2019 07:35:43 GMT", "POST /v2/its HTTP/1.1",
                               "SHA-256=2914KHGUCAu4TIVDxqRs3Zy55EXa8hZ0kyFEE+4rMdg=");
    EXPECT_EQ(origin, "host: itrans.xfyun.cn\ndate: Wed, 10 Jul 2019 07:35:43 GMT\nPOST /v2/its HTTP/1.1\n"
                      "digest: SHA-256=2914KHGUCAu4TIVDxqRs3Zy55EXa8hZ0kyFEE+4rMdg=");
    EXPECT_EQ(std::count(origin.begin(), origin.end(), '\n'), 3);
    EXPECT_EQ(origin.find('\r'), std::string::npos);
}

TEST(Signatures, IflytekBodyHasOneBlankBeforeEachFilledValue)
{
    // The body is compact JSON except for one blank after the colon before the values of from, to
    // and text. The string is compared byte for byte.
    EXPECT_EQ(
        IflytekBody("5f3a9c1d", "cn", "en", "5L2g5aW9"),
        R"({"common":{"app_id":"5f3a9c1d"},"business":{"from": "cn","to": "en"},"data":{"text": "5L2g5aW9"}})");
}

TEST(Signatures, YoudaoSignsThePlainUtf8TextInUpperCase)
{
    // MD5 of "0123456789abcdefHi1562744143000secret", written in upper case.
    EXPECT_EQ(YoudaoApiSign("0123456789abcdef", "Hi", "1562744143000", "secret"),
              "29022BD84C94F8640E56C926508C0B76");
    // Computed apart from this code: md5("a你好1s") over its UTF-8 bytes.
    EXPECT_EQ(YoudaoApiSign("a", "你好", "1", "s"), "3D4D592A1A2A9355722FD012D0B60D9B");
}

TEST(Signatures, TencentParametersAreSortedAndTheBodyCarriesTheSignatureAfterSecretId)
{
    // The parameter string holds the raw values sorted by key, with the fixed Action, Language,
    // ProjectId, Region and Version added.
    TencentRequest request{"4321", "AKIDid", "en", "a+b=c 100%", "zh", "1562744143"};
    EXPECT_EQ(TencentParameterString(request),
              "Action=TextTranslate&Language=zh-CN&Nonce=4321&ProjectId=0&Region=ap-guangzhou&SecretId=AKIDid"
              "&Source=en&SourceText=a+b=c 100%&Target=zh&Timestamp=1562744143&Version=2018-03-21");
    // The body form-encodes each value ("+" becomes %2B, "/" %2F, "=" %3D, a blank "+", "%" %25).
    // Signature is slotted between SecretId and Source, so the keys stay sorted.
    const std::string body = TencentBody(request, "ab+/cd=");
    EXPECT_EQ(body, "Action=TextTranslate&Language=zh-CN&Nonce=4321&ProjectId=0&Region=ap-guangzhou"
                    "&SecretId=AKIDid&Signature=ab%2B%2Fcd%3D&Source=en&SourceText=a%2Bb%3Dc+100%25&Target=zh"
                    "&Timestamp=1562744143&Version=2018-03-21");
    // What the service decodes is what was signed.
    const auto fields = test::FormFields(body);
    EXPECT_EQ(test::FormField(body, "SourceText"), "a+b=c 100%");
    EXPECT_EQ(test::FormField(body, "Signature"), "ab+/cd=");
    EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
}

TEST(Signatures, TencentNonceFollowsTheTimeStampAlone)
{
    // The nonce depends only on the time stamp and is always four digits. Neighbouring seconds
    // give different nonces.
    for (long long t : {0LL, 1562744143LL, 1562744142LL, 4102444800LL}) {
        const int nonce = std::stoi(TencentNonce(t));
        EXPECT_GE(nonce, 1000);
        EXPECT_LE(nonce, 9999);
        EXPECT_EQ(TencentNonce(t), TencentNonce(t));
    }
    EXPECT_NE(TencentNonce(1562744143), TencentNonce(1562744142));
}

TEST(BaiduTranslator, SaltIsTheLastTenCharactersOfTheNumberAsJavaScriptWritesIt)
{
    test::ScriptedRandom random;
    // scriptUnit supplies the unit draws. 0.123456789012345 is written as 17 characters, and its
    // last ten are "6789012345". Shorter forms such as "0.25", the exponent form "1e-7" and "0"
    // are kept whole.
    random.scriptUnit({0.123456789012345, 0.25, 1e-7, 0});
    const EngineSettings settings;
    BaiduTranslator translator(settings, random);
    EXPECT_EQ(translator.salt(), "6789012345");
    EXPECT_EQ(translator.salt(), "0.25");
    EXPECT_EQ(translator.salt(), "1e-7");
    EXPECT_EQ(translator.salt(), "0");
}

TEST(BaiduTranslator, MapsSourceCodesForBaiduButNotTargetCodes)
{
    test::ScriptedRandom random;
    const EngineSettings settings;
    BaiduTranslator translator(settings, random);
    translator.load("");
    // fromCode turns French, Spanish, Japanese and Korean into Baidu's own codes and passes the
    // other codes through, while code() still gives the map's code, "fr" for 法语.
    const std::pair<const char*, const char*> cases[] = {
        {"法语", "fra"}, {"西班牙语", "spa"}, {"日语", "jp"},       {"韩语", "kor"},
        {"英语", "en"},  {"中文", "zh"},      {"自动检测", "auto"}, {"德语", "de"}};
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(translator.fromCode(name), code) << name;
    }
    EXPECT_EQ(translator.code("法语"), "fr");
}

TEST(BaiduTranslator, ReadsTheSettingsFileAtLoadAndSavesItForItsOwnerOnly)
{
    test::TempDir dir;
    test::ScriptedRandom random;
    const EngineSettings settings;
    BaiduTranslator translator(settings, random);
    const std::string path =
        dir.write("BaiDuTranslateConfig.Json", R"({"AppID":"1","Other":[1,{"a":true}]})");
    translator.load(path);
    EXPECT_EQ(translator.settingsDocument().getText("AppID"), "1");
    EXPECT_EQ(translator.names().size(), 11u);

    // Saving keeps the unknown Other member with its nested values, replaces AppID in place and
    // appends SecretKey at the end.
    ASSERT_TRUE(translator.setAppId("20151113000005349"));
    ASSERT_TRUE(translator.setSecretKey("oshuFYztMrvfv7oeDl58"));
    EXPECT_EQ(dir.read("BaiDuTranslateConfig.Json"),
              R"({"AppID":"20151113000005349","Other":[1,{"a":true}],"SecretKey":"osubCEzlGjzvw8qdQc41"})");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the saved file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file never feeds a translation: the credentials are the configuration's.
    EXPECT_EQ(translator.appId(), "");

    // A missing or broken file leaves the document empty.
    translator.load(dir.write("broken.json", "{not json"));
    EXPECT_EQ(translator.settingsDocument().count(""), 0);
    translator.load(dir.file("missing.json"));
    EXPECT_EQ(translator.readSettingsFile(), "");
}

TEST(BaiduTranslator, TheSettingsFileIsLookedForBesideTheProgramThenInTheConfigurationDirectory)
{
    test::TempDir dir;
    const std::string program = dir.file("bin");
    const std::string config = dir.file("config");
    std::filesystem::create_directories(program);
    // With no file beside the program, the configuration directory's path is returned even though
    // no file exists there. Once a file exists beside the program, that path wins.
    EXPECT_EQ(FindBaiduSettingsFile(program, config), config + "/BaiDuTranslateConfig.Json");
    dir.write("bin/BaiDuTranslateConfig.Json", "{}");
    EXPECT_EQ(FindBaiduSettingsFile(program, config), program + "/BaiDuTranslateConfig.Json");
}

} // namespace
} // namespace lindora
