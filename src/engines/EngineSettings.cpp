/*
 * Turns configuration values into EngineSettings, and turns endpoint URLs into the scheme,
 * authority and path that requests and their signatures use.
 */
#include "engines/EngineSettings.h"

#include "core/Config.h"
#include "support/Strings.h"

namespace lindora {

EngineSettings EngineSettings::fromConfig(const Config& config)
{
    EngineSettings s;
    // URL keys fall back to the public endpoints; credential keys have no compiled-in fallback,
    // and fromConfig neither trims nor checks them.
    s.youdaoWebUrl = config.value("youdao.web_url", kYoudaoWebUrl);
    s.youdaoApiUrl = config.value("youdao.api_url", kYoudaoApiUrl);
    s.youdaoAppKey = config.value("youdao.app_key");
    s.youdaoAppSecret = config.value("youdao.app_secret");
    s.iflytekUrl = config.value("iflytek.url", kIflytekUrl);
    s.iflytekAppId = config.value("iflytek.app_id");
    s.iflytekApiKey = config.value("iflytek.api_key");
    s.iflytekApiSecret = config.value("iflytek.api_secret");
    s.tencentUrl = config.value("tencent.url", kTencentUrl);
    s.tencentSecretId = config.value("tencent.secret_id");
    s.tencentSecretKey = config.value("tencent.secret_key");
    s.tencentRetrySecretId = config.value("tencent.retry_secret_id");
    s.tencentRetrySecretKey = config.value("tencent.retry_secret_key");
    s.baiduUrl = config.value("baidu.url", kBaiduUrl);
    s.baiduAppId = config.value("baidu.app_id");
    s.baiduSecretKey = config.value("baidu.secret_key");
    return s;
}

Endpoint ParseEndpoint(std::string_view url, std::string_view defaultPath)
{
    Endpoint endpoint;
    std::string_view rest = url;
    // Blanks around a configured value are not part of it.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    if (StartsWithNoCase(rest, "https://")) {
        endpoint.scheme = "https";
        rest.remove_prefix(8);
    } else {
        endpoint.scheme = "http";
        if (StartsWithNoCase(rest, "http://")) {
            rest.remove_prefix(7);
        }
    }
    const auto end = rest.find_first_of("?#");
    rest = rest.substr(0, end);
    const auto slash = rest.find('/');
    endpoint.authority = std::string(rest.substr(0, slash));
    endpoint.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    if (endpoint.path.empty()) {
        endpoint.path = std::string(defaultPath);
    }
    // A host with blanks, line breaks or user information cannot be one we mean
    // (and must not reach a header or a signed text).
    if (endpoint.authority.find_first_of(" \t\r\n@") != std::string::npos ||
        endpoint.path.find_first_of(" \t\r\n") != std::string::npos) {
        // An empty authority makes valid() false, which the iFlytek client treats as nothing to
        // send.
        endpoint.authority.clear();
    }
    return endpoint;
}

} // namespace lindora
