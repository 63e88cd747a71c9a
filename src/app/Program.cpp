#include "app/Program.h"

#include "app/RememberedSettings.h"
#include "app/SettingsChoices.h"
#include "core/Config.h"
#include "engines/BaiduTranslator.h"
#include "engines/EngineSettings.h"
#include "support/HttpRequest.h"
#include "support/Strings.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace lindora {

namespace {

// "true", "yes", "on" or "1", in any case.
bool IsTrue(const std::string& value)
{
    for (const char* word : {"true", "yes", "on", "1"}) {
        if (EqualsNoCase(value, word))
            return true;
    }
    return false;
}

// A yes-or-no key: true, yes, on or 1; false, no, off or 0 (any case). Anything else
// gives fallback and one line naming the key.
bool switchValue(const Config& config, std::string_view key, bool fallback)
{
    const std::string value = config.value(key);
    if (value.empty()) {
        return fallback;
    }
    if (IsTrue(value)) {
        return true;
    }
    for (const char* word : {"false", "no", "off", "0"}) {
        if (EqualsNoCase(value, word))
            return false;
    }
    std::fprintf(stderr, "lindora: %.*s is not true or false; using %s\n", static_cast<int>(key.size()), key.data(),
                 fallback ? "true" : "false");
    return fallback;
}

// The settings page publishes the server address; its first value is the
// configured one, unless the user chose another (remembered in state.ini).
SettingsPageOptions settingsPageOptions(const Config& config, const std::string& configPath)
{
    SettingsPageOptions options;
    std::string address = config.value("server.address", "127.0.0.1");
    if (!IsDottedIpv4(address)) {
        std::fputs("lindora: server.address is not a dotted IPv4 address; using 127.0.0.1\n", stderr);
        address = "127.0.0.1";
    }
    options.defaultServerAddress = address;
    // Every start shows the defaults, unless the user asked for the choices to be kept.
    if (IsTrue(config.value("settings.remember"))) {
        options.statePath = StatePathBeside(configPath);
        options.remembered = LoadRememberedSettings(options.statePath);
    }
    options.note = config.value("settings.note");
    return options;
}

// convert.variant: standard (the default), taiwan or hongkong.
ScriptVariant scriptVariant(const Config& config)
{
    const std::string name = config.value("convert.variant", "standard");
    if (const std::optional<ScriptVariant> variant = ParseScriptVariant(name))
        return *variant;
    std::fputs("lindora: convert.variant is not standard, taiwan or hongkong; using standard\n", stderr);
    return ScriptVariant::Standard;
}

// The directory of the running program, from /proc/self/exe.
std::string programDirectory()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

} // namespace

MainWindow::Options ConfigureProgram(const std::string& configPath)
{
    const Config config = Config::loadFile(configPath);
    SetHttpCaBundle(config.value("tls.ca_bundle"));

    MainWindow::Options options;
    options.dictionary = DictionaryOptions::fromConfig(config);
    options.translationPort = config.intValue("translation.port", TranslationServerClient::kDefaultPort, 1, 65535);
    options.settingsPage = settingsPageOptions(config, configPath);
    options.clockSite = config.value("clock.site");
    options.engines = EngineSettings::fromConfig(config);
    options.scriptVariant = scriptVariant(config);
    options.sendReviews = switchValue(config, "memory.send_reviews", true);
    // Beside the program, else in the configuration directory.
    options.baiduSettingsPath =
        FindBaiduSettingsFile(programDirectory(), std::filesystem::path(configPath).parent_path().string());
    return options;
}

Program::Program(const std::string& configPath)
    : m_window(m_settings, m_dialogs, m_handles, ConfigureProgram(configPath))
{
    m_dialogs.setParent(&m_window);
    m_window.startUp();
    m_window.show();
}

} // namespace lindora
