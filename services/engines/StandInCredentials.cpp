#include "StandInCredentials.h"

#include "core/Config.h"

namespace lindora::engines {

StandInCredentials StandInCredentials::fromConfig(const Config& config)
{
    StandInCredentials s;
    s.youdaoAppKey = config.value("youdao.app_key");
    s.youdaoAppSecret = config.value("youdao.app_secret");
    s.iflytekAppId = config.value("iflytek.app_id");
    s.iflytekApiKey = config.value("iflytek.api_key");
    s.iflytekApiSecret = config.value("iflytek.api_secret");
    s.tencentSecretId = config.value("tencent.secret_id");
    s.tencentSecretKey = config.value("tencent.secret_key");
    s.tencentRetrySecretId = config.value("tencent.retry_secret_id");
    s.tencentRetrySecretKey = config.value("tencent.retry_secret_key");
    s.baiduAppId = config.value("baidu.app_id");
    s.baiduSecretKey = config.value("baidu.secret_key");
    return s;
}

std::vector<std::string> StandInCredentials::configuredServices() const
{
    std::vector<std::string> names;
    // A service counts only when all of its values are set, and iFlytek needs three.
    if (!youdaoAppKey.empty() && !youdaoAppSecret.empty()) {
        names.emplace_back("youdao");
    }
    if (!iflytekAppId.empty() && !iflytekApiKey.empty() && !iflytekApiSecret.empty()) {
        names.emplace_back("iflytek");
    }
    if (!tencentSecretId.empty() && !tencentSecretKey.empty()) {
        names.emplace_back("tencent");
    }
    if (!baiduAppId.empty() && !baiduSecretKey.empty()) {
        names.emplace_back("baidu");
    }
    return names;
}

std::vector<std::string> StandInCredentials::tencentKeysFor(const std::string& secretId) const
{
    std::vector<std::string> keys;
    // An empty id matches nothing, even when a configured id is itself empty.
    if (secretId.empty()) {
        return keys;
    }
    if (secretId == tencentSecretId && !tencentSecretKey.empty()) {
        keys.push_back(tencentSecretKey);
        // Example: id "A" with key K and an empty retry id with key R gives {K, R} for "A". With
        // retry id "B", "A" gives {K} and "B" gives {R}.
        if (tencentRetrySecretId.empty() && !tencentRetrySecretKey.empty()) {
            keys.push_back(tencentRetrySecretKey);
        }
    }
    if (secretId == tencentRetrySecretId && !tencentRetrySecretKey.empty()) {
        keys.push_back(tencentRetrySecretKey);
    }
    return keys;
}

} // namespace lindora::engines
