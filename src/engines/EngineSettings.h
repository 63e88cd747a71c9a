#pragma once

#include <string>
#include <string_view>

namespace lindora {

class Config;

// Where the four online services are and the credentials the program signs with,
// from the configuration file (nothing of it is compiled in). An engine whose
// credentials are missing is not asked at all: its exchange fails as a refused
// request would, and the fallbacks take over.
//
// Each *_url names the service's endpoint; one without a path gets the path the
// service is known under (".../trans", ".../api", ...), so a bare
// "http://127.0.0.1:8080" also serves.
struct EngineSettings {
    std::string youdaoWebUrl;
    std::string youdaoApiUrl;
    std::string youdaoAppKey;
    std::string youdaoAppSecret;

    std::string iflytekUrl;
    std::string iflytekAppId;
    std::string iflytekApiKey;
    std::string iflytekApiSecret;

    std::string tencentUrl;
    std::string tencentSecretId;
    std::string tencentSecretKey;
    // The pair that signs every retry; without an id of its own the retries go
    // out under tencentSecretId.
    std::string tencentRetrySecretId;
    std::string tencentRetrySecretKey;

    std::string baiduUrl;
    std::string baiduAppId;
    std::string baiduSecretKey;

    // The public endpoints, used when the configuration names none.
    static constexpr const char* kYoudaoWebUrl = "https://aidemo.youdao.com/trans";
    static constexpr const char* kYoudaoApiUrl = "https://openapi.youdao.com/api";
    static constexpr const char* kIflytekUrl = "https://itrans.xfyun.cn/v2/its";
    static constexpr const char* kTencentUrl = "https://tmt.tencentcloudapi.com/";
    static constexpr const char* kBaiduUrl = "https://fanyi-api.baidu.com/api/trans/vip/translate";

    // Keys youdao.web_url, youdao.api_url, youdao.app_key, youdao.app_secret,
    // iflytek.url, iflytek.app_id, iflytek.api_key, iflytek.api_secret,
    // tencent.url, tencent.secret_id, tencent.secret_key,
    // tencent.retry_secret_id, tencent.retry_secret_key, baidu.url,
    // baidu.app_id, baidu.secret_key.
    static EngineSettings fromConfig(const Config& config);
};

// The parts of an endpoint URL that the requests and their signatures use.
struct Endpoint {
    std::string scheme;    // "http" or "https"
    std::string authority; // host, with ":port" when the URL names one
    std::string path;      // starts with "/"

    bool valid() const { return !authority.empty(); }
    std::string url() const { return scheme + "://" + authority + path; }
};

// Splits a URL; one without "http://" or "https://" is taken as http, one
// without a path gets defaultPath. A query or fragment is dropped. An empty or
// unusable URL gives an endpoint that is not valid.
Endpoint ParseEndpoint(std::string_view url, std::string_view defaultPath);

} // namespace lindora
