// The online page's language map, its language boxes and interface labels, and
// the configuration of the engines.
#include "engines/LanguageMap.h"

#include "core/Config.h"
#include "engines/EngineContext.h"
#include "engines/EngineSettings.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

using Names = std::vector<std::string>;

TEST(LanguageMap, TheBuiltInTableKeepsItsWrittenFormAndListsElevenLanguagesInOrder)
{
    // The raw table keeps CR LF line ends, four-space indents and a comma after its last member.
    // The ASSERT on load() below shows that load accepts this form.
    const std::string text = LanguageMap::kTableText;
    EXPECT_NE(text.find("{\r\n    \"自动检测\": \"auto\",\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("    \"韩语\": \"ko\",\r\n}")) << "the comma after the last member stays";

    LanguageMap map;
    ASSERT_TRUE(map.load());
    // The names come in the table's written order, not sorted.
    EXPECT_EQ(map.names(), (Names{"自动检测", "中文", "英语", "法语", "德语", "俄语", "意大利语", "西班牙语",
                                  "葡萄牙语", "日语", "韩语"}));
    // The last four names are not in the table. "英语.x" and "[0]" show that code() takes a name
    // literally rather than as a path into the table, and an unknown name gives an empty code.
    const std::pair<const char*, const char*> codes[] = {
        {"自动检测", "auto"}, {"中文", "zh"},     {"英语", "en"},     {"法语", "fr"},     {"德语", "de"},
        {"俄语", "ru"},       {"意大利语", "it"}, {"西班牙语", "es"}, {"葡萄牙语", "pt"}, {"日语", "ja"},
        {"韩语", "ko"},       {"阿拉伯语", ""},   {"", ""},           {"英语.x", ""},     {"[0]", ""},
    };
    for (const auto& [name, code] : codes) {
        EXPECT_EQ(map.code(name), code) << name;
    }
}

TEST(LanguageMap, TheTargetBoxStopsAtFrenchAndLeavesTheSelectionToTheCaller)
{
    LanguageMap map;
    map.load();
    // The source box lists every name and asks the caller to select the first entry.
    const LanguageBoxItems source = SourceLanguageItems(map);
    EXPECT_EQ(source.items, map.names());
    EXPECT_TRUE(source.selectFirst);

    const LanguageBoxItems target = TargetLanguageItems(map);
    // The target box holds only the names that come before 法语 in the table, leaving out 自动检测.
    EXPECT_EQ(target.items, (Names{"中文", "英语"}));
    EXPECT_FALSE(target.selectFirst);

    // A map that was never loaded fills nothing and selects nothing.
    const LanguageMap empty;
    EXPECT_TRUE(SourceLanguageItems(empty).items.empty());
    EXPECT_FALSE(SourceLanguageItems(empty).selectFirst);
}

TEST(LanguageMap, EightInterfaceLabels)
{
    const auto& labels = InterfaceLabels();
    ASSERT_EQ(labels.size(), 8u);
    // The label list is indexed from 0, while InterfaceLabel takes the interface number from 1 to
    // 8.
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(labels[static_cast<std::size_t>(i - 1)], "    随机接口" + std::to_string(i) + "：");
        EXPECT_EQ(InterfaceLabel(i), labels[static_cast<std::size_t>(i - 1)]);
    }
}

TEST(EngineSettings, EndpointsAndCredentialsComeFromTheConfigurationOnly)
{
    test::TempDir dir;
    // The file names no iFlytek section, no Youdao web URL and no Baidu credentials, so those
    // fields must fall back to their defaults.
    const std::string path = dir.write("lindora.ini", "[youdao]\n"
                                                      "api_url = http://127.0.0.1:9/api\n"
                                                      "app_key = k1\n"
                                                      "app_secret = s1\n"
                                                      "[tencent]\n"
                                                      "secret_id = id\n"
                                                      "secret_key = key\n"
                                                      "[baidu]\n"
                                                      "url = http://127.0.0.1:9\n");
    const EngineSettings s = EngineSettings::fromConfig(Config::loadFile(path));
    EXPECT_EQ(s.youdaoApiUrl, "http://127.0.0.1:9/api");
    EXPECT_EQ(s.youdaoAppKey, "k1");
    EXPECT_EQ(s.youdaoAppSecret, "s1");
    EXPECT_EQ(s.tencentSecretId, "id");
    EXPECT_EQ(s.tencentSecretKey, "key");
    EXPECT_EQ(s.baiduUrl, "http://127.0.0.1:9");
    // Unnamed endpoints are the public services; no credential has a default.
    EXPECT_EQ(s.youdaoWebUrl, "https://aidemo.youdao.com/trans");
    EXPECT_EQ(s.iflytekUrl, "https://itrans.xfyun.cn/v2/its");
    EXPECT_EQ(s.tencentUrl, "https://tmt.tencentcloudapi.com/");
    // Every credential the file does not name stays empty.
    for (const std::string* secret :
         {&s.iflytekAppId, &s.iflytekApiKey, &s.iflytekApiSecret, &s.tencentRetrySecretId,
          &s.tencentRetrySecretKey, &s.baiduAppId, &s.baiduSecretKey}) {
        EXPECT_EQ(*secret, "");
    }
}

TEST(EngineSettings, EndpointUrls)
{
    struct Case {
        const char* url;
        const char* scheme;
        const char* authority;
        const char* path;
    };
    // The cases show these rules. A missing scheme becomes http, while query and fragment are
    // dropped. Surrounding blanks are trimmed, and the scheme is lowered while the host keeps its
    // case. A missing path gets the default. User info or a blank in the host empties the
    // authority, which makes the endpoint invalid.
    const Case cases[] = {
        {"https://itrans.xfyun.cn/v2/its", "https", "itrans.xfyun.cn", "/v2/its"},
        {"http://127.0.0.1:8080", "http", "127.0.0.1:8080", "/default"},
        {"127.0.0.1:8080/x?y=1#z", "http", "127.0.0.1:8080", "/x"},
        {"  HTTPS://Host/  ", "https", "Host", "/"},
        {"", "http", "", "/default"},
        {"http://user@host/", "http", "", "/"},
        {"http://ho st/", "http", "", "/"},
    };
    for (const Case& c : cases) {
        const Endpoint e = ParseEndpoint(c.url, "/default");
        EXPECT_EQ(e.scheme, c.scheme) << c.url;
        EXPECT_EQ(e.authority, c.authority) << c.url;
        // An endpoint is valid exactly when its authority is non-empty.
        EXPECT_EQ(e.valid(), std::string(c.authority) != "") << c.url;
        // The path is compared only for valid endpoints.
        if (e.valid()) {
            EXPECT_EQ(e.path, c.path) << c.url;
        }
    }
}

} // namespace
} // namespace lindora
