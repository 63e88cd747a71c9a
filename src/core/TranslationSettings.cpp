/*
 * Stores the settings record behind one mutex that every getter and setter takes, so a job thread
 * reading never sees a string the UI thread is halfway through assigning. Getters return copies
 * made under the lock, so the caller keeps a stable value after the lock is released. The
 * constructor sets the defaults through resetToDefaults, while the published control values start
 * empty and change only through their setters.
 */
#include "core/TranslationSettings.h"

#include <utility>

namespace lindora {

namespace {
constexpr const char* kDefaultLanguageCode = "lienzh";
constexpr int kDefaultPreviewLength = 800;
constexpr int kDefaultSummaryLength = 3000;
} // namespace

TranslationSettings::TranslationSettings()
{
    // Going through resetToDefaults makes construction and a later reset give the same four
    // values.
    resetToDefaults();
}

void TranslationSettings::resetToDefaults()
{
    std::lock_guard lock(m_mutex);
    // Only these four fields are reset; the server address and export directories keep whatever
    // the settings page published.
    m_translationMode = kParagraphMode;
    m_languageCode = kDefaultLanguageCode;
    m_previewLength = kDefaultPreviewLength;
    m_summaryLength = kDefaultSummaryLength;
}

std::string TranslationSettings::translationMode() const
{
    std::lock_guard lock(m_mutex);
    return m_translationMode;
}

void TranslationSettings::setTranslationMode(std::string mode)
{
    std::lock_guard lock(m_mutex);
    m_translationMode = std::move(mode);
}

bool TranslationSettings::isParagraphMode() const
{
    std::lock_guard lock(m_mutex);
    // Exact byte comparison: any other text, the empty string included, counts as sentence mode.
    return m_translationMode == kParagraphMode;
}

std::string TranslationSettings::languageCode() const
{
    std::lock_guard lock(m_mutex);
    return m_languageCode;
}

void TranslationSettings::setLanguageCode(std::string code)
{
    std::lock_guard lock(m_mutex);
    m_languageCode = std::move(code);
}

int TranslationSettings::previewLength() const
{
    std::lock_guard lock(m_mutex);
    return m_previewLength;
}

// No range check: any int, zero or negative included, is stored as given.
void TranslationSettings::setPreviewLength(int bytes)
{
    std::lock_guard lock(m_mutex);
    m_previewLength = bytes;
}

int TranslationSettings::summaryLength() const
{
    std::lock_guard lock(m_mutex);
    return m_summaryLength;
}

void TranslationSettings::setSummaryLength(int bytes)
{
    std::lock_guard lock(m_mutex);
    m_summaryLength = bytes;
}

std::string TranslationSettings::serverAddress() const
{
    std::lock_guard lock(m_mutex);
    return m_serverAddress;
}

void TranslationSettings::setServerAddress(std::string address)
{
    std::lock_guard lock(m_mutex);
    m_serverAddress = std::move(address);
}

std::string TranslationSettings::textExportDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_textExportDirectory;
}

void TranslationSettings::setTextExportDirectory(std::string dir)
{
    std::lock_guard lock(m_mutex);
    m_textExportDirectory = std::move(dir);
}

std::string TranslationSettings::summaryExportDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_summaryExportDirectory;
}

void TranslationSettings::setSummaryExportDirectory(std::string dir)
{
    std::lock_guard lock(m_mutex);
    m_summaryExportDirectory = std::move(dir);
}

std::string TranslationSettings::fullExportDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_fullExportDirectory;
}

void TranslationSettings::setFullExportDirectory(std::string dir)
{
    std::lock_guard lock(m_mutex);
    m_fullExportDirectory = std::move(dir);
}

} // namespace lindora
