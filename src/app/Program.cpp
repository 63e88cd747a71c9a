#include "app/Program.h"

#include "app/RememberedSettings.h"
#include "app/SettingsChoices.h"
#include "core/Config.h"
#include "support/HttpRequest.h"

#include <cstdio>

namespace lindora {

namespace {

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
    options.statePath = StatePathBeside(configPath);
    options.remembered = LoadRememberedSettings(options.statePath);
    options.note = config.value("settings.note");
    return options;
}

} // namespace

MainWindow::Options ConfigureProgram(const std::string& configPath)
{
    const Config config = Config::loadFile(configPath);
    SetHttpCaBundle(config.value("tls.ca_bundle"));

    MainWindow::Options options;
    options.dictionary = DictionaryOptions::fromConfig(config);
    options.translationPort = config.intValue("translation.port", TranslationServerClient::kDefaultPort);
    options.settingsPage = settingsPageOptions(config, configPath);
    options.clockSite = config.value("clock.site");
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
