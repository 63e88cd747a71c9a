#include "app/Program.h"

#include "core/Config.h"
#include "support/HttpRequest.h"

namespace lindora {

MainWindow::Options ConfigureProgram(const Config& config, TranslationSettings& settings)
{
    settings.setServerAddress(config.value("server.address", "127.0.0.1"));
    SetHttpCaBundle(config.value("tls.ca_bundle"));

    MainWindow::Options options;
    options.dictionary = DictionaryOptions::fromConfig(config);
    options.translationPort = config.intValue("translation.port", TranslationServerClient::kDefaultPort);
    return options;
}

Program::Program(const Config& config)
    : m_window(m_settings, m_dialogs, m_handles, ConfigureProgram(config, m_settings))
{
    m_dialogs.setParent(&m_window);
    m_window.startUp();
    m_window.show();
}

} // namespace lindora
