#pragma once

#include "app/MainWindow.h"
#include "core/TranslationSettings.h"
#include "documents/DocumentReaderHandles.h"
#include "ui/QtDialogs.h"

#include <string>

namespace lindora {

// Reads the configuration file at configPath (lindora.ini; a missing file gives
// the built-in defaults), applies it to the process and returns the main
// window's options: the one wiring of the configuration that the program and
// the end-to-end tests share. tls.ca_bundle becomes the CA bundle HTTPS peers are
// verified against; server.address the settings page's first address (127.0.0.1
// when it is not a dotted IPv4 address, with a line on stderr); with
// settings.remember = true the settings page's choices are kept in state.ini
// beside the file; settings.note, clock.site, the
// dictionary's, the translation server's and the online engines' keys go into
// the options, and BaiDuTranslateConfig.Json is looked for beside the program,
// then beside the file.
MainWindow::Options ConfigureProgram(const std::string& configPath);

// The program's process-wide objects and its main window, configured and
// started: what main() runs (after the single-instance guard) and what the
// screenshot tool pictures.
class Program final {
public:
    explicit Program(const std::string& configPath);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    MainWindow& window() { return m_window; }

private:
    TranslationSettings m_settings;
    DocumentReaderHandles m_handles;
    QtDialogs m_dialogs;
    MainWindow m_window;
};

} // namespace lindora
