#pragma once

#include "app/ClockSync.h"
#include "app/SettingsPage.h"
#include "convert/ScriptConversion.h"
#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"
#include "dictionary/DictionarySession.h"
#include "documents/DocumentReaderHandles.h"
#include "engines/EngineSettings.h"
#include "translate/TranslationServerClient.h"
#include "ui/BlinkHelper.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace lindora {

class BatchPage;
class DictionaryPage;
class PictureButton;
class HomePage;
class OnlinePage;
class SearchPage;
class TextPage;

// The program's one window: a frameless window whose banner holds the eight page
// buttons, the logo, the language selector and the close and minimise buttons;
// below it the page control ListPage, whose tab strip is hidden so that the page
// buttons are the only way between pages. Dragging the banner moves the window.
//
// It declares no signals or slots of its own and so has no Q_OBJECT: its header
// is also listed among the frame's widget headers, and one meta-object is enough.
class MainWindow final : public QWidget {
public:
    struct Options {
        std::chrono::milliseconds blinkPeriod = BlinkHelper::kTickPeriod;
        DictionaryOptions dictionary;
        // The translation server's port (configuration key translation.port).
        int translationPort = TranslationServerClient::kDefaultPort;
        // The online engines' endpoints and credentials, and where the online
        // page's settings file "BaiDuTranslateConfig.Json" is read at start.
        EngineSettings engines;
        std::string baiduSettingsPath;
        SettingsPageOptions settingsPage;
        // The web site whose Date header sets the clock at start (clock.site);
        // empty: the clock is left alone.
        std::string clockSite;
        // Sets the clock; null: the system's (clock_settime).
        std::shared_ptr<ClockSetter> clockSetter;
        // The regional standard of the conversion page's traditional side
        // (convert.variant).
        ScriptVariant scriptVariant = ScriptVariant::Standard;
        // What the batch jobs read legacy Word files with; empty: the converters
        // installed on this machine (the handles' own).
        DocumentReader::Converters converters;
        // The clock of the pages: their export file names and the online engines'
        // time stamps; null: the system's. It must outlive the window.
        const Clock* clock = nullptr;
        // Whether the text page's "导 出" sends the paragraphs the user corrected to
        // the translation server's memory (memory.send_reviews).
        bool sendReviews = true;
    };

    static constexpr int kWidth = 1160;
    static constexpr int kHeight = 760;
    static constexpr int kBorder = 1;
    static constexpr int kBannerHeight = 100;
    static constexpr int kPageCount = 8;

    // handles: the process-wide document-reader handles, one per user.
    MainWindow(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandles& handles,
               Options options);
    MainWindow(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandles& handles)
        : MainWindow(settings, dialogs, handles, Options{})
    {}
    ~MainWindow() override;

    // The start-up sequence, once, after the window has been made: defaults,
    // layout and first page, then the steps of the other pages. Work that waits
    // on the network runs on a thread of its own so the window appears at once.
    void startUp();

    // Shows page n (1..8) and highlights its button.
    void SelectPage(int n);
    int currentPage() const;

    // The close button's action: ends the document readers, empties the boxes and
    // the clipboard, closes the dictionary, and closes the window.
    void closeWindow();

    TextPage* textPage() const { return m_textPage; }
    HomePage* homePage() const { return m_homePage; }
    DictionaryPage* dictionaryPage() const { return m_dictionaryPage; }
    OnlinePage* onlinePage() const { return m_onlinePage; }
    BatchPage* batchPage() const { return m_batchPage; }
    SettingsPage* settingsPage() const { return m_settingsPage; }
    SearchPage* searchPage() const { return m_searchPage; }
    BlinkHelper& blinkHelper() { return m_blink; }
    QComboBox* languageBox() const { return m_languageBox; }
    PictureButton* pageButton(int n) const { return m_pageButtons.at(static_cast<std::size_t>(n - 1)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void onLanguageChosen(int index);

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;
    DocumentReaderHandles& m_handles;
    BlinkHelper m_blink;

    QFrame* m_border;
    QFrame* m_banner;
    std::array<PictureButton*, kPageCount> m_pageButtons{};
    QLabel* m_logo;
    PictureButton* m_close;
    PictureButton* m_minimise;
    QLabel* m_languageLabel;
    QComboBox* m_languageBox;
    QTabWidget* m_pages;
    HomePage* m_homePage;
    TextPage* m_textPage;
    DictionaryPage* m_dictionaryPage;
    OnlinePage* m_onlinePage;
    BatchPage* m_batchPage;
    SettingsPage* m_settingsPage;
    SearchPage* m_searchPage;

    QPoint m_dragOffset;
    bool m_dragging = false;

    // Start-up steps of pages that later work fills in. Each stays empty until
    // its page provides it. syncClockFromWeb waits on the network and runs on the
    // start-up thread; the others run on the UI thread.
    struct PageHooks {
        std::function<void()> resetFileSearch;                 // clears edittext_load, sets the run flag
        std::function<void(std::stop_token)> syncClockFromWeb; // SyncClockFromWeb
        std::function<void()> fillOnlineLanguages;             // language map, boxes, mode, labels
    } m_hooks;

    // Last member: stops and joins the start-up network work before the pages go.
    WorkerJob m_startupJob;
};

} // namespace lindora
