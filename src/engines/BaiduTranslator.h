#pragma once

#include "engines/EngineEnvironment.h"
#include "engines/EngineSettings.h"
#include "engines/LanguageMap.h"
#include "support/JsonDocument.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindora {

inline constexpr const char* kBaiduSettingsFileName = "BaiDuTranslateConfig.Json";

// What one request to Baidu's general translation API brought back.
struct BaiduResult {
    int errorFlag = 0; // 1 = error
    std::int64_t errorCode = 0;
    std::string errorMessage;
    std::string from;
    std::string to;
    std::vector<std::pair<std::string, std::string>> pairs; // (src, dst)
};

// The process-wide object behind the online page's language map, which also
// signs and sends Baidu requests. It keeps the built-in language table, the
// path of the settings file "BaiDuTranslateConfig.Json" and that file's
// document. The application id, the secret key and the endpoint come from the
// program's configuration (EngineSettings); the settings file is read at start
// and kept, but no translation takes anything from it.
class BaiduTranslator final {
public:
    BaiduTranslator(const EngineSettings& settings, RandomSource& random)
        : m_settings(settings), m_random(random)
    {}
    BaiduTranslator(const BaiduTranslator&) = delete;
    BaiduTranslator& operator=(const BaiduTranslator&) = delete;

    // Parses the built-in language table, keeps the path and reads the settings
    // file there into the settings document (left empty when the file is
    // missing or not JSON).
    void load(std::string path);
    // The settings file's bytes; empty when it cannot be read.
    std::string readSettingsFile() const;
    // Writes the settings document to the path, readable by its owner only
    // (it may hold a secret key). False when it cannot be written.
    bool saveSettings() const;
    const std::string& settingsPath() const { return m_path; }
    const JsonDocument& settingsDocument() const { return m_settingsDocument; }

    std::string appId() const { return m_settings.baiduAppId; }
    std::string secretKey() const { return m_settings.baiduSecretKey; }
    // Set the members "AppID" and "SecretKey" of the settings document, then save.
    bool setAppId(std::string_view appId);
    bool setSecretKey(std::string_view secretKey);

    // A uniform random number in [0, 1) as JavaScript writes it, reduced to its
    // last ten characters.
    std::string salt() const;
    // Lower-case MD5 of the four texts concatenated.
    static std::string sign(std::string_view appId, std::string_view q, std::string_view salt,
                            std::string_view secret);
    // The Baidu code of a language name: "fr" -> "fra", "es" -> "spa",
    // "ja" -> "jp", "ko" -> "kor", others as the map gives them.
    std::string fromCode(std::string_view sourceName) const;

    // One signed request; the names are those of the language boxes.
    BaiduResult translate(std::string_view text, std::string_view sourceName = kAutoDetectName,
                          std::string_view targetName = kChineseName, std::stop_token stop = {}) const;

    const LanguageMap& languages() const { return m_languages; }
    std::vector<std::string> names() const { return m_languages.names(); }
    std::string code(std::string_view name) const { return m_languages.code(name); }

private:
    bool setMember(std::string_view name, std::string_view value);

    const EngineSettings& m_settings;
    RandomSource& m_random;
    LanguageMap m_languages;
    std::string m_path;
    JsonDocument m_settingsDocument;
};

// Where the settings file is looked for: the program's directory first, then
// the configuration directory. When neither has it, the configuration
// directory's path is kept (the program's directory is often not writable).
std::string FindBaiduSettingsFile(const std::string& programDirectory, const std::string& configDirectory);

} // namespace lindora
