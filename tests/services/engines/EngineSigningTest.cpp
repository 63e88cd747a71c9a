// The tests' own signers against the examples printed in the services' public
// documentation, and the stand-ins accepting those very examples. The examples
// carry the documentation's own (fake) credentials.

#include "BaiduService.h"
#include "EngineSigningSupport.h"
#include "EngineTranslator.h"
#include "StandInCredentials.h"
#include "TencentService.h"

#include <gtest/gtest.h>
#include <string>

using namespace lindora;
using namespace lindora::engines;
using namespace lindora::test;

namespace {

// Tencent Cloud, "Signature" (method v1), section "Generating a Signature String".
constexpr const char* kTencentDocSecretId = "AKIDz8krbsJ5yKBZQpn74WFkmLPx3gnPhESA";
constexpr const char* kTencentDocSecretKey = "Gu5t9xGARNpq86cd98joQYCN3Cozk1qA";
const std::map<std::string, std::string> kTencentDocFields = {{"Action", "DescribeInstances"},
                                                              {"Nonce", "11886"},
                                                              {"Region", "gz"},
                                                              {"SecretId", kTencentDocSecretId},
                                                              {"Timestamp", "1465185768"},
                                                              {"instanceIds.0", "ins-09dx96dg"},
                                                              {"limit", "20"},
                                                              {"offset", "0"}};

} // namespace

TEST(EngineSigningTest, TencentDocumentationExample)
{
    const std::string toSign =
        TencentStringToSign("GET", "cvm.api.qcloud.com", "/v2/index.php", kTencentDocFields);
    EXPECT_EQ(toSign, "GETcvm.api.qcloud.com/v2/index.php?Action=DescribeInstances&Nonce=11886&Region=gz&"
                      "SecretId=AKIDz8krbsJ5yKBZQpn74WFkmLPx3gnPhESA&Timestamp=1465185768&"
                      "instanceIds.0=ins-09dx96dg&limit=20&offset=0");
    EXPECT_EQ(TencentSign(toSign, kTencentDocSecretKey), "NSI3UqqD99b/UJb4tbG/xZpRW64=");
}

TEST(EngineSigningTest, BaiduDocumentationExample)
{
    // "appid=2015063000000001 + q=apple + salt=1435660288 + 密钥=12345678"
    EXPECT_EQ(BaiduSign("2015063000000001", "apple", "1435660288", "12345678"),
              "f89f9594663708c1605f3d736d01d2d4");
}

TEST(EngineSigningTest, IflytekDigestAndOrigin)
{
    // The body of a published iFlytek request example ("今天天气怎么样？", cn -> en)
    // and the digest shown with it.
    const IflytekRequest r = SignIflytek("itrans.xfyun.cn", "Sun, 13 Jun 2021 04:19:27 GMT", "bddb2ece",
                                         "key", "secret", "cn", "en", "今天天气怎么样？");
    EXPECT_EQ(r.body, "{\"common\":{\"app_id\":\"bddb2ece\"},\"business\":{\"from\":\"cn\",\"to\":\"en\"},"
                      "\"data\":{\"text\":\"5LuK5aSp5aSp5rCU5oCO5LmI5qC377yf\"}}");
    EXPECT_EQ(r.digest, "SHA-256=2914KHGUCAu4TIVDxqRs3Zy55EXa8hZ0kyFEE+4rMdg=");
    EXPECT_EQ(r.origin, "host: itrans.xfyun.cn\ndate: Sun, 13 Jun 2021 04:19:27 GMT\nPOST /v2/its HTTP/1.1\n"
                        "digest: SHA-256=2914KHGUCAu4TIVDxqRs3Zy55EXa8hZ0kyFEE+4rMdg=");
    EXPECT_EQ(HttpDate(1623557967), "Sun, 13 Jun 2021 04:19:27 GMT");
}

TEST(EngineSigningTest, YoudaoInputTruncation)
{
    EXPECT_EQ(YoudaoInput("01234567890123456789"), "01234567890123456789"); // 20: as it is
    EXPECT_EQ(YoudaoInput("0123456789abcdefghijk"), "012345678921bcdefghijk");
    EXPECT_EQ(YoudaoInput("一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子"),
              "一二三四五六七八九十21乙丙丁戊己庚辛壬癸子");
}

// The stand-ins accept the documentation's examples as they stand.
TEST(EngineSigningTest, StandInsAcceptTheDocumentedExamples)
{
    StandInCredentials settings;
    settings.baiduAppId = "2015063000000001";
    settings.baiduSecretKey = "12345678";
    settings.tencentSecretId = kTencentDocSecretId;
    settings.tencentSecretKey = kTencentDocSecretKey;
    const EngineTranslator translator(nullptr);

    EngineRequest baidu;
    baidu.method = "GET";
    baidu.path = "/api/trans/vip/translate";
    baidu.query =
        "q=apple&from=en&to=zh&appid=2015063000000001&salt=1435660288&sign=f89f9594663708c1605f3d736d01d2d4";
    EXPECT_EQ(BaiduService(settings, translator).handle(baidu).body,
              "{\"from\":\"en\",\"to\":\"zh\",\"trans_result\":[{\"src\":\"apple\",\"dst\":\"apple\"}]}");

    // The example asks another product of an older API generation: the signature
    // passes, and the action is what the translation stand-in refuses.
    EngineRequest tencent;
    tencent.method = "GET";
    tencent.path = "/v2/index.php";
    tencent.headers.emplace("Host", "cvm.api.qcloud.com");
    tencent.query = FormEncode({kTencentDocFields.begin(), kTencentDocFields.end()}) +
                    "&Signature=NSI3UqqD99b%2FUJb4tbG%2FxZpRW64%3D";
    tencent.now = 1465185768 + 299;
    const TencentService service(settings, translator);
    EXPECT_EQ(service.handle(tencent).outcome, "InvalidAction");
    tencent.query.back() = 'E'; // "%3E": one character of the signature changed
    EXPECT_EQ(service.handle(tencent).outcome, "AuthFailure.SignatureFailure");
}
