#pragma once

#include <mutex>
#include <string>

namespace lindora {

inline constexpr const char* kParagraphMode = "分段翻译（推荐）";
inline constexpr const char* kSentenceMode = "分句翻译";

// The process-wide settings record. The UI thread writes it (the language box,
// the settings page publishes its controls on every edit); jobs read it from
// their own threads at each use, so every accessor takes the lock.
class TranslationSettings final {
public:
    TranslationSettings();
    TranslationSettings(const TranslationSettings&) = delete;
    TranslationSettings& operator=(const TranslationSettings&) = delete;

    // Mode "分段翻译（推荐）", language "lienzh", lengths 800 and 3000. The
    // published control values (server address, directories) are left alone.
    void resetToDefaults();

    std::string translationMode() const;
    void setTranslationMode(std::string mode);
    // Any mode other than "分段翻译（推荐）" counts as sentence mode.
    bool isParagraphMode() const;

    std::string languageCode() const;
    void setLanguageCode(std::string code);

    int previewLength() const;
    void setPreviewLength(int bytes);
    int summaryLength() const;
    void setSummaryLength(int bytes);

    // Values that the settings page publishes from its controls.
    std::string serverAddress() const;
    void setServerAddress(std::string address);
    std::string textExportDirectory() const;
    void setTextExportDirectory(std::string dir);
    std::string summaryExportDirectory() const;
    void setSummaryExportDirectory(std::string dir);
    std::string fullExportDirectory() const;
    void setFullExportDirectory(std::string dir);

private:
    mutable std::mutex m_mutex;
    std::string m_translationMode;
    std::string m_languageCode;
    int m_previewLength = 0;
    int m_summaryLength = 0;
    std::string m_serverAddress;
    std::string m_textExportDirectory;
    std::string m_summaryExportDirectory;
    std::string m_fullExportDirectory;
};

} // namespace lindora
