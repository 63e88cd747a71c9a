#pragma once

#include <string>
#include <vector>

namespace lindora {
class Config;
}

namespace lindora::engines {

// What the stand-ins accept: the credentials of each service and the clock
// skew they tolerate. Read from the same keys of lindora.ini that the program's
// clients use, so one file can configure both ends. A service without
// credentials refuses every request as its real counterpart refuses an unknown key.
struct StandInCredentials {
    std::string youdaoAppKey;
    std::string youdaoAppSecret;

    std::string iflytekAppId;
    std::string iflytekApiKey;
    std::string iflytekApiSecret;

    std::string tencentSecretId;
    std::string tencentSecretKey;
    // A second key pair, as an account may hold two. Without its own id the
    // retry key is taken as a second key of tencentSecretId.
    std::string tencentRetrySecretId;
    std::string tencentRetrySecretKey;

    std::string baiduAppId;
    std::string baiduSecretKey;

    // Time stamps further than this from the stand-in's clock are refused.
    int maxClockSkewSeconds = 300;

    static StandInCredentials fromConfig(const Config& config);

    // The services that have credentials, e.g. {"youdao", "tencent"}, for the
    // start-up line (names only, never values).
    std::vector<std::string> configuredServices() const;

    // The secret key for a Tencent SecretId and, when the account has a second
    // key under the same id, that one too; empty when the id is unknown.
    std::vector<std::string> tencentKeysFor(const std::string& secretId) const;
};

} // namespace lindora::engines
