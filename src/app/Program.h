#pragma once

#include "app/MainWindow.h"
#include "core/TranslationSettings.h"
#include "documents/OfficeHandles.h"
#include "ui/QtDialogs.h"

namespace lindora {

class Config;

// Applies the configuration to the process and returns the main window's
// options, the one wiring of lindora.ini that the program and the end-to-end
// tests share: server.address becomes the settings' server address (the settings
// page's first value), tls.ca_bundle the CA bundle HTTPS peers are verified
// against, and the dictionary's and the translation server's keys go into the
// options.
MainWindow::Options ConfigureProgram(const Config& config, TranslationSettings& settings);

// The program's process-wide objects and its main window, configured and
// started: what main() runs (after the single-instance guard) and what the
// screenshot tool pictures.
class Program final {
public:
    explicit Program(const Config& config);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    MainWindow& window() { return m_window; }

private:
    TranslationSettings m_settings;
    OfficeHandles m_handles;
    QtDialogs m_dialogs;
    MainWindow m_window;
};

} // namespace lindora
