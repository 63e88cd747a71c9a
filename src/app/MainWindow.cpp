#include "app/MainWindow.h"

#include "app/HomePage.h"
#include "app/SettingsPage.h"
#include "batch/BatchPage.h"
#include "convert/ConvertPage.h"
#include "core/SourceLanguages.h"
#include "dictionary/DictionaryPage.h"
#include "engines/OnlinePage.h"
#include "search/SearchPage.h"
#include "translate/TextPage.h"
#include "ui/PictureButton.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QWindow>

// The artwork is compiled into a static library; its resources need registering.
static void initArtwork()
{
    Q_INIT_RESOURCE(artwork);
}

namespace lindora {

namespace {

constexpr std::array<const char*, MainWindow::kPageCount> kButtonPictures = {
    "button1_home",  "button2_text",   "button3_convert",  "button4_dictionary",
    "button5_batch", "button6_search", "button7_settings", "button8_online"};
constexpr std::array<int, MainWindow::kPageCount> kButtonLefts = {1, 82, 163, 244, 325, 406, 487, 568};

// The boxes that the close action empties, on whichever page they live.
constexpr std::array<const char*, 19> kBoxesEmptiedOnClose = {
    "edittext1",      "edittext2",     "edittext7",     "edittext8",      "edittext9",
    "edittext11",     "edittext12",    "edittext14",    "edittext_word",  "edittext_langu",
    "edittext_kind",  "edittext_area", "edittext_mean", "edittext_query", "edittext_load",
    "超级编辑框1xun", "编辑框1wai",    "编辑框2wai",    "超级编辑框1wai"};

QPixmap picture(const QString& name)
{
    return QPixmap(QStringLiteral(":/artwork/%1.svg").arg(name));
}

PictureButton* makePictureButton(const QString& name, const QString& objectName, QWidget* parent)
{
    auto* button = new PictureButton(picture(name), picture(name + QStringLiteral("_hot")), parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

MainWindow::MainWindow(TranslationSettings& settings, Dialogs& dialogs, DocumentReaderHandles& handles,
                       Options options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_settings(settings), m_dialogs(dialogs),
      m_handles(handles), m_blink(options.blinkPeriod)
{
    initArtwork();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Lindora"));
    setFixedSize(kWidth, kHeight);

    m_border = new QFrame(this);
    m_border->setObjectName(QStringLiteral("userborder"));
    m_border->setFrameShape(QFrame::Box);
    m_border->setLineWidth(kBorder);
    m_border->setStyleSheet(QStringLiteral("QFrame#userborder { border: %1px solid #17406f; }").arg(kBorder));

    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("background"));
    m_banner->setStyleSheet(QStringLiteral("QFrame#background { background: qlineargradient(x1:0, y1:0, "
                                           "x2:1, y2:1, stop:0 #1f4e8c, stop:1 #2f7ccf); }"));
    m_banner->installEventFilter(this);

    for (int i = 0; i < kPageCount; ++i) {
        PictureButton* button = makePictureButton(qs(kButtonPictures[static_cast<std::size_t>(i)]),
                                                  QStringLiteral("图形按钮%1").arg(i + 1), m_banner);
        button->resize(80, 80);
        connect(button, &PictureButton::clicked, this, [this, i] { SelectPage(i + 1); });
        m_pageButtons[static_cast<std::size_t>(i)] = button;
    }

    m_logo = new QLabel(m_banner);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setPixmap(picture(QStringLiteral("logo")));
    m_logo->resize(180, 48);

    m_close = makePictureButton(QStringLiteral("close"), QStringLiteral("clear"), m_banner);
    m_close->resize(40, 26);
    m_close->setToolTip(qs("关闭"));
    connect(m_close, &PictureButton::clicked, this, &MainWindow::closeWindow);
    m_minimise = makePictureButton(QStringLiteral("minimise"), QStringLiteral("clear1"), m_banner);
    m_minimise->resize(40, 26);
    m_minimise->setToolTip(qs("最小化"));
    connect(m_minimise, &PictureButton::clicked, this, &MainWindow::showMinimized);

    m_languageLabel = new QLabel(qs("请先设定待翻译语种："), m_banner);
    m_languageLabel->setObjectName(qs("标签2"));
    m_languageLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_languageLabel->setGeometry(666, 26, 180, 22);
    m_languageBox = new QComboBox(m_banner);
    m_languageBox->setObjectName(qs("组合框1"));
    for (const SourceLanguage& item : kSourceLanguages) {
        m_languageBox->addItem(qs(item.name));
    }
    m_languageBox->setCurrentIndex(0);
    m_languageBox->setGeometry(666, 52, 130, 28);
    connect(m_languageBox, &QComboBox::activated, this, &MainWindow::onLanguageChosen);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("ListPage"));
    m_pages->setDocumentMode(true);
    m_homePage = new HomePage(m_settings, options.translationPort, m_pages);
    m_textPage = new TextPage(m_settings, m_dialogs, m_blink, m_handles.textImport, options.translationPort,
                              options.dictionary, m_languageBox, m_pages);
    m_textPage->setSendReviews(options.sendReviews);
    if (options.clock) {
        m_textPage->setClock(*options.clock);
    }
    m_pages->addTab(m_homePage, qs(HomePage::kCaption));
    m_pages->addTab(m_textPage, qs(TextPage::kCaption));
    m_pages->addTab(new ConvertPage(options.scriptVariant, m_pages), qs(ConvertPage::kCaption));
    m_dictionaryPage = new DictionaryPage(m_settings, m_dialogs, options.dictionary, m_pages);
    m_pages->addTab(m_dictionaryPage, qs(DictionaryPage::kCaption));
    m_batchPage =
        new BatchPage(m_settings, m_dialogs, m_handles.batch,
                      options.converters.empty() ? DocumentReader::SystemConverters() : options.converters,
                      options.translationPort, m_pages);
    if (options.clock) {
        m_batchPage->setClock(*options.clock);
    }
    m_pages->addTab(m_batchPage, qs(BatchPage::kCaption));
    m_searchPage =
        new SearchPage(m_settings, m_dialogs, m_handles.fileSearch, m_handles.contentViewer, m_pages);
    m_pages->addTab(m_searchPage, qs(SearchPage::kCaption));
    m_hooks.resetFileSearch = [this] { m_searchPage->resetFileSearch(); };
    options.settingsPage.ports = ServicePorts{options.translationPort, options.dictionary.port};
    m_settingsPage = new SettingsPage(m_settings, m_dialogs, std::move(options.settingsPage), m_pages);
    m_pages->addTab(m_settingsPage, qs(SettingsPage::kCaption));
    m_onlinePage = new OnlinePage(
        m_settings, m_dialogs,
        OnlinePage::Options{options.engines, options.baiduSettingsPath, nullptr, nullptr, options.clock},
        m_pages);
    m_pages->addTab(m_onlinePage, qs(OnlinePage::kCaption));
    m_hooks.fillOnlineLanguages = [this] { m_onlinePage->fillLanguages(); };

    connect(m_dictionaryPage, &DictionaryPage::serverStateChanged, m_homePage, &HomePage::setServerState);
    // The translation server's state on the home page: checked at start, at each
    // keep-alive, and when a translation found no server.
    connect(m_dictionaryPage->keepAliveTimer(), &QTimer::timeout, m_homePage,
            &HomePage::checkTranslationServer);
    connect(m_textPage, &TextPage::translationServerUnreachable, m_homePage,
            &HomePage::checkTranslationServer);
    // A batch job and the text job never start against each other: while one
    // page's jobs run, the other's start buttons are disabled.
    connect(m_textPage, &TextPage::jobsRunningChanged, m_batchPage,
            [batch = m_batchPage](bool running) { batch->setStartAllowed(!running); });
    connect(m_batchPage, &BatchPage::jobsRunningChanged, m_textPage,
            [text = m_textPage](bool running) { text->setStartAllowed(!running); });
    // A stopped batch run closes the documents the file search page's pattern names.
    m_batchPage->setFilePatternSource([search = m_searchPage] { return search->filePattern(); });

    if (!options.clockSite.empty()) {
        std::shared_ptr<ClockSetter> setter =
            options.clockSetter ? options.clockSetter : std::make_shared<SystemClockSetter>();
        m_hooks.syncClockFromWeb = [site = options.clockSite, setter](std::stop_token stop) {
            SyncClockFromWeb(site, *setter, stop);
        };
    }

    // A blink that ends while the online page is shown must not leave the
    // selector showing there.
    connect(&m_blink, &BlinkHelper::finished, this, [this] {
        if (currentPage() == kPageCount) {
            m_languageBox->setVisible(false);
        }
    });

    // Before startUp() the window is already usable in its first state.
    layOut();
}

MainWindow::~MainWindow() = default;

void MainWindow::layOut()
{
    const int w = width();
    const int h = height();
    const int b = m_border->lineWidth();
    m_border->setGeometry(0, 0, w, h);
    m_banner->setGeometry(b, b, w - 2 * b, kBannerHeight);
    // Children of the banner are placed in its coordinates.
    const QRect banner(0, 0, m_banner->width(), m_banner->height());
    m_logo->move(banner.width() - 240, banner.top() + 30);
    m_close->move(banner.left() + banner.width() - m_close->width(), banner.top());
    m_minimise->move(banner.left() + banner.width() - 2 * m_close->width(), banner.top());
    for (int i = 0; i < kPageCount; ++i) {
        m_pageButtons[static_cast<std::size_t>(i)]->move(kButtonLefts[static_cast<std::size_t>(i)],
                                                         banner.top() + kBannerHeight - 80);
    }
    m_pages->setGeometry(b, b + kBannerHeight, w - 2 * b, h - kBannerHeight - 2 * b);
    m_pages->tabBar()->hide();
    m_border->lower();
    m_banner->raise();
    SelectPage(1);
}

void MainWindow::SelectPage(int n)
{
    if (n < 1 || n > kPageCount) {
        return;
    }
    m_pages->setCurrentIndex(n - 1);
    for (PictureButton* button : m_pageButtons) {
        button->restoreNormalPicture();
    }
    PictureButton* selected = m_pageButtons[static_cast<std::size_t>(n - 1)];
    selected->setNormalPicture(selected->hotPicture());
    // The online page has language selectors of its own.
    const bool showSelector = n != kPageCount;
    m_languageLabel->setVisible(showSelector);
    m_languageBox->setVisible(showSelector);
}

int MainWindow::currentPage() const
{
    return m_pages->currentIndex() + 1;
}

void MainWindow::onLanguageChosen(int index)
{
    ChooseSourceLanguage(m_settings, index);
    // The language may have switched the translation mode: the settings page shows it.
    m_settingsPage->showTranslationMode();
}

void MainWindow::startUp()
{
    // The single-instance guard has run in main() before the window was made.
    m_settings.resetToDefaults();
    // The settings page's remembered choices hold over the defaults.
    m_settingsPage->publishAll();
    m_languageBox->setCurrentIndex(0);
    layOut();

    if (m_hooks.resetFileSearch) {
        m_hooks.resetFileSearch();
    }
    // The dictionary page talks to its service on a worker of its own: these
    // return at once and the outcome reaches both pages when it is known.
    m_homePage->setServerState(qs("连接中"));
    m_homePage->checkTranslationServer();
    m_dictionaryPage->ConnectDictionary();
    m_dictionaryPage->LoadDefaultTerms();
    m_dictionaryPage->startKeepAlive();
    if (m_hooks.syncClockFromWeb) {
        // Setting the clock waits on a web server: a thread of its own keeps the
        // window responsive.
        m_startupJob.start([sync = m_hooks.syncClockFromWeb](std::stop_token stop) { sync(stop); });
    }
    if (m_hooks.fillOnlineLanguages) {
        m_hooks.fillOnlineLanguages();
    }
}

void MainWindow::closeWindow()
{
    // 1. The document readers of the text page, the batch jobs, the content
    //    viewer and the file search.
    m_handles.QuitAll();
    // 2. The page boxes.
    for (const char* name : kBoxesEmptiedOnClose) {
        QWidget* box = findChild<QWidget*>(qs(name));
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->clear();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
            plain->clear();
        } else if (auto* rich = qobject_cast<QTextEdit*>(box)) {
            rich->clear();
        }
    }
    // 3. The server address into the hidden box edittext_ip.
    auto* address = findChild<QLineEdit*>(qs("IP编辑框1"));
    auto* hidden = findChild<QLineEdit*>(QStringLiteral("edittext_ip"));
    if (address && hidden) {
        hidden->setText(address->text());
    }
    // 4. The clipboard.
    QApplication::clipboard()->clear();
    // 5. The dictionary client and its keep-alive timer.
    m_dictionaryPage->CloseDictionary();
    m_startupJob.requestStop();
    // 6. The window; the event loop ends with the last window.
    close();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_banner) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        // The window manager moves the window where it can; otherwise we follow
        // the mouse ourselves.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            return true;
        }
        m_dragging = true;
        m_dragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragging && (mouse->buttons() & Qt::LeftButton)) {
            move(mouse->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lindora
