#pragma once

#include "app/NetworkTest.h"
#include "app/RememberedSettings.h"
#include "app/SettingsChoices.h"
#include "core/Desktop.h"
#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace lindora {

struct SettingsPageOptions {
    // The configured server address (server.address): the address box's first
    // value unless the user has chosen another one.
    std::string defaultServerAddress = "127.0.0.1";
    // state.ini; empty (the default: settings.remember is not set): the page's
    // choices are not remembered, and every start shows the defaults.
    std::string statePath;
    // The choices remembered from earlier runs.
    RememberedSettings remembered;
    // The text of the notes label 标签10 (configuration settings.note).
    std::string note;
    // The network test's echo; null: the system's (ICMP socket, else ping).
    std::shared_ptr<IcmpEcho> echo;
    // Runs the details command; null: RunConsoleCommand.
    CommandRunner runCommand;
    // The ports of the two services that the network test knocks at.
    ServicePorts ports;
    // Opens folders ("打开目录"); null: the page's own QtDesktop.
    Desktop* desktop = nullptr;
};

// The settings page (tab 6): the three export directories, the preview and
// summary lengths, the translation mode, the server address and the network test.
// Every value is published into TranslationSettings the moment it changes, and
// the choices are remembered in state.ini when the user has asked for it. The network test and its details
// run on threads of their own; their results are added when they end.
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "系统设置";

    SettingsPage(TranslationSettings& settings, Dialogs& dialogs, SettingsPageOptions options,
                 QWidget* parent = nullptr);
    ~SettingsPage() override;

    // Writes every value the page shows into TranslationSettings (start-up runs it
    // after the defaults, so the remembered choices hold).
    void publishAll();
    // Shows translationMode in the mode box, after something other than the box set it
    // (the main window's language box switches to sentence mode). Not remembered as a
    // choice of the page.
    void showTranslationMode();

    // The handlers, public so the window and tests can call them like a click.
    void pickDirectory(ExportDirectory which);
    void openDirectory(ExportDirectory which);
    void startNetworkTest();
    void showDetails();

    QPlainTextEdit* detailsBox() const { return m_details; }
    // Tells when the remembered choices cannot be written.
    QStatusBar* statusBar() const { return m_status; }
    QLineEdit* addressBox() const { return m_address; }
    QLineEdit* directoryBox(ExportDirectory which) const { return m_directories[index(which)]; }
    bool isNetworkTestRunning() const { return m_testJob.isRunning(); }
    bool isDetailsRunning() const { return m_detailsJob.isRunning(); }

private:
    static std::size_t index(ExportDirectory which) { return static_cast<std::size_t>(which); }
    void publishDirectory(ExportDirectory which);
    void appendDetails(const std::string& text);
    // The choices as they stand; written to state.ini when they differ from what
    // was written last.
    RememberedSettings choices() const;
    void remember();

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    SettingsPageOptions m_options;
    RememberedSettings m_remembered;
    std::unique_ptr<Desktop> m_ownDesktop;
    Desktop* m_desktop;
    // The mode last chosen in the mode box (or remembered), which is what is remembered;
    // the box may show another one that the language box set.
    std::string m_chosenMode;

    std::array<QLineEdit*, 3> m_directories{};
    QComboBox* m_previewLength;
    QComboBox* m_summaryLength;
    QComboBox* m_mode;
    QLineEdit* m_address;
    QPushButton* m_testButton;
    QPushButton* m_detailsButton;
    QPlainTextEdit* m_details;
    QStatusBar* m_status;

    // Last members: their destructors stop and join the runs while the page is whole.
    WorkerJob m_testJob;
    WorkerJob m_detailsJob;
};

} // namespace lindora
