/*
 * Builds the settings page. The left column holds three export directory rows, three combo boxes,
 * the server address, disabled extra buttons, notes and a status bar; the right column holds the
 * network test and its details. Every user change is published into TranslationSettings at once,
 * and remember() writes the choices to state.ini through SaveRememberedSettings only when they
 * differ from the last ones written. The network test and the details run on WorkerJob threads and
 * post their results back to the page's thread with queued calls. The destructor remembers once
 * more and then asks both runs to stop.
 */
#include "app/SettingsPage.h"

#include "support/FileEnumeration.h"
#include "ui/LineBreaks.h"
#include "ui/PageFrame.h"
#include "ui/QtDesktop.h"
#include "ui/Widgets.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace lindora {

namespace {

// Object names and captions for one export directory row; which also selects the row's slot in
// m_directories.
struct DirectoryRow {
    ExportDirectory which;
    const char* pickName;
    const char* pickCaption;
    const char* boxName;
    const char* openName;
};
constexpr std::array<DirectoryRow, 3> kDirectoryRows = {{
    {ExportDirectory::Text, "按钮27", "文本导出目录", "edittext13", "按钮48"},
    {ExportDirectory::Summary, "按钮7", "导出概要目录", "edittext3", "按钮49"},
    {ExportDirectory::Full, "按钮10", "完全导出目录", "edittext4", "按钮50"},
}};

// Four numbers 0 to 255 without leading zeros; a prefix of one is accepted while
// typing, anything else is refused at the keystroke.
constexpr const char* kAddressPattern =
    R"((?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]\d|\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]\d|\d))";

} // namespace

// m_remembered is copied from m_options.remembered after the move, which works because m_options
// is declared, and so initialized, before it.
SettingsPage::SettingsPage(TranslationSettings& settings, Dialogs& dialogs, SettingsPageOptions options,
                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dialogs(dialogs), m_options(std::move(options)),
      m_remembered(m_options.remembered)
{
    // A default echo is always set, so the network test can dereference it without checking.
    if (!m_options.echo) {
        m_options.echo = std::make_shared<SystemIcmpEcho>();
    }
    // A desktop passed in is only borrowed; the fallback QtDesktop is owned through m_ownDesktop,
    // and m_desktop points at whichever is in use.
    if (m_options.desktop) {
        m_desktop = m_options.desktop;
    } else {
        m_ownDesktop = std::make_unique<QtDesktop>();
        m_desktop = m_ownDesktop.get();
    }

    QWidget* frame = AddPageFrame(this, "外形框6");

    auto button = [frame](const char* name, const char* caption) {
        QPushButton* b = MakeButton(name, caption, frame);
        b->setMinimumWidth(120);
        return b;
    };

    auto* columns = new QHBoxLayout(frame);
    columns->setContentsMargins(16, 16, 16, 12);
    columns->setSpacing(24);
    auto* left = new QGridLayout;
    left->setHorizontalSpacing(10);
    left->setVerticalSpacing(12);
    left->setColumnStretch(1, 1);
    // The left column takes five parts of the width, against four for the right column added
    // below.
    columns->addLayout(left, 5);
    int row = 0;
    // A thin line between the groups of the left column.
    auto separator = [&] {
        auto* line = new QFrame(frame);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        left->addWidget(line, row++, 0, 1, 3);
    };

    // The export directories: picker, path box, and "打开目录".
    for (const DirectoryRow& d : kDirectoryRows) {
        QPushButton* pick = button(d.pickName, d.pickCaption);
        auto* box = new QLineEdit(frame);
        box->setObjectName(qs(d.boxName));
        QPushButton* open = button(d.openName, "打开目录");
        left->addWidget(pick, row, 0);
        left->addWidget(box, row, 1);
        left->addWidget(open, row, 2);
        ++row;
        m_directories[index(d.which)] = box;
        const ExportDirectory which = d.which;
        connect(pick, &QPushButton::clicked, this, [this, which] { pickDirectory(which); });
        connect(open, &QPushButton::clicked, this, [this, which] { openDirectory(which); });
        // Each keystroke publishes the path, but only editingFinished writes state.ini, so a typed
        // path is not saved one character at a time.
        connect(box, &QLineEdit::textChanged, this, [this, which] { publishDirectory(which); });
        connect(box, &QLineEdit::editingFinished, this, &SettingsPage::remember);
    }
    separator();
    // The boxes are filled after their signals are connected, so a non-empty remembered path
    // reaches TranslationSettings through textChanged; publishAll at the end covers the rest.
    m_directories[index(ExportDirectory::Text)]->setText(qs(m_remembered.textExportDirectory));
    m_directories[index(ExportDirectory::Summary)]->setText(qs(m_remembered.summaryExportDirectory));
    m_directories[index(ExportDirectory::Full)]->setText(qs(m_remembered.fullExportDirectory));

    // The lengths and the mode: each choice takes effect at once; the buttons
    // beside them only confirm.
    auto comboRow = [&](const char* buttonName, const char* caption, const char* comboName) {
        QPushButton* confirm = button(buttonName, caption);
        auto* combo = new QComboBox(frame);
        combo->setObjectName(qs(comboName));
        left->addWidget(confirm, row, 0);
        left->addWidget(combo, row, 1, Qt::AlignLeft);
        ++row;
        // The value was already published when it was picked; this button only remembers it and
        // confirms.
        connect(confirm, &QPushButton::clicked, this, [this] {
            remember();
            m_dialogs.showMessage(Message{kSettingConfirmed, {}, MessageButtons::Ok});
        });
        combo->setMinimumWidth(180);
        return combo;
    };
    m_previewLength = comboRow("按钮34", "预览字段长度", "组合框2");
    for (const LengthItem& item : kPreviewLengthItems) {
        m_previewLength->addItem(qs(item.caption));
    }
    // A remembered length that no item shows gives -1, which falls back to the first item; for
    // example, 700 shows as 400.
    m_previewLength->setCurrentIndex(std::max(0, PreviewLengthIndex(m_remembered.previewLength)));
    // activated fires only on a user's choice, not on setCurrentIndex, so changes made in code
    // neither publish nor remember.
    connect(m_previewLength, &QComboBox::activated, this, [this](int i) {
        if (const auto length = PreviewLengthAt(i)) {
            m_settings.setPreviewLength(*length);
            remember();
        }
    });

    m_summaryLength = comboRow("按钮39", "导出概要长度", "组合框3");
    for (const LengthItem& item : kSummaryLengthItems) {
        m_summaryLength->addItem(qs(item.caption));
    }
    m_summaryLength->setCurrentIndex(std::max(0, SummaryLengthIndex(m_remembered.summaryLength)));
    connect(m_summaryLength, &QComboBox::activated, this, [this](int i) {
        if (const auto length = SummaryLengthAt(i)) {
            m_settings.setSummaryLength(*length);
            remember();
        }
    });

    m_mode = comboRow("按钮12", "翻译模式", "组合框4");
    for (const char* item : kTranslationModeItems) {
        m_mode->addItem(qs(item));
    }
    m_mode->setCurrentIndex(TranslationModeIndex(m_remembered.translationMode));
    // Taken from the box rather than from the remembered text, so an unknown remembered mode
    // becomes sentence mode, the one the box shows.
    m_chosenMode = TranslationModeAt(m_mode->currentIndex());
    connect(m_mode, &QComboBox::activated, this, [this](int i) {
        // Only a user's choice moves m_chosenMode; showTranslationMode changes the box alone.
        m_chosenMode = TranslationModeAt(i);
        m_settings.setTranslationMode(m_chosenMode);
        remember();
    });

    separator();

    // The server address: used as it stands in the box whenever it is a whole address.
    m_address = new QLineEdit(frame);
    m_address->setObjectName(qs("IP编辑框1"));
    m_address->setMaxLength(15);
    m_address->setValidator(
        new QRegularExpressionValidator(QRegularExpression(qs(kAddressPattern)), m_address));
    m_address->setText(qs(m_remembered.serverAddress.value_or(m_options.defaultServerAddress)));
    m_address->setMinimumWidth(180);
    left->addWidget(m_address, row, 1, Qt::AlignLeft);
    left->addWidget(button("按钮9", "设置服务器IP"), row, 0);
    ++row;
    // A half-typed address such as "192.168.1." is neither published nor remembered, so the last
    // whole address stays in force.
    connect(m_address, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (IsDottedIpv4(text.toStdString())) {
            m_settings.setServerAddress(text.toStdString());
            remember();
        }
    });
    // Where the close action leaves the address.
    auto* hiddenAddress = new QLineEdit(frame);
    hiddenAddress->setObjectName(QStringLiteral("edittext_ip"));
    hiddenAddress->setVisible(false);

    separator();

    // Features this program does not have: shown as the page always had them,
    // but not offered.
    auto* extras = new QHBoxLayout;
    extras->setSpacing(10);
    for (const auto& [name, caption] :
         {std::pair{"按钮43", "邮件批量分析"}, std::pair{"按钮44", "PDF格式转换"},
          std::pair{"按钮45", "OCR图片识别"}}) {
        QPushButton* extra = button(name, caption);
        // These buttons are disabled and have no connections.
        extra->setEnabled(false);
        extras->addWidget(extra);
    }
    extras->addStretch(1);
    left->addLayout(extras, row, 0, 1, 3);
    ++row;
    // The stretch row pushes the notices and the status bar to the bottom of the column.
    left->setRowStretch(row, 1);
    ++row;

    auto* notice = new QLabel(qs("注：请熟悉系统说明后操作，或使用默认设置。"), frame);
    notice->setObjectName(qs("透明标签9"));
    notice->setStyleSheet(QStringLiteral("color: #a03020;"));
    left->addWidget(notice, row, 0, 1, 3);
    ++row;
    auto* note = new QLabel(qs(m_options.note), frame);
    note->setObjectName(qs("标签10"));
    note->setWordWrap(true);
    left->addWidget(note, row, 0, 1, 3);
    ++row;
    // Where a failed write of the remembered choices is told.
    m_status = new QStatusBar(frame);
    m_status->setObjectName(QStringLiteral("settingsStatusBar"));
    m_status->setSizeGripEnabled(false);
    left->addWidget(m_status, row, 0, 1, 3);

    // The network test and its details.
    auto* right = new QVBoxLayout;
    columns->addLayout(right, 4);
    auto* testRow = new QHBoxLayout;
    m_testButton = button("按钮28", "网络测试");
    m_detailsButton = button("按钮40", "显示详情");
    QPushButton* clear = button("按钮11", "清空详情");
    testRow->addWidget(m_testButton);
    testRow->addWidget(m_detailsButton);
    testRow->addWidget(clear);
    right->addLayout(testRow);
    m_details = new QPlainTextEdit(frame);
    m_details->setObjectName(QStringLiteral("edittext7"));
    m_details->setReadOnly(true);
    m_details->setUndoRedoEnabled(false);
    right->addWidget(m_details, 1);
    connect(m_testButton, &QPushButton::clicked, this, &SettingsPage::startNetworkTest);
    connect(m_detailsButton, &QPushButton::clicked, this, &SettingsPage::showDetails);
    connect(clear, &QPushButton::clicked, this, [this] { m_details->clear(); });

    // Runs last because it reads every combo box and the address box built above.
    publishAll();
}

SettingsPage::~SettingsPage()
{
    // A path typed into a box whose editing never finished is still kept.
    remember();
    // Both stops are only requested here. A run that sees its stop returns without posting to the
    // page, and the WorkerJob members, destroyed first, then wait for it.
    m_testJob.requestStop();
    m_detailsJob.requestStop();
}

void SettingsPage::publishAll()
{
    for (const DirectoryRow& d : kDirectoryRows) {
        publishDirectory(d.which);
    }
    if (const auto length = PreviewLengthAt(m_previewLength->currentIndex())) {
        m_settings.setPreviewLength(*length);
    }
    if (const auto length = SummaryLengthAt(m_summaryLength->currentIndex())) {
        m_settings.setSummaryLength(*length);
    }
    m_settings.setTranslationMode(m_chosenMode);
    // Moves the box back to the page's own mode, undoing any mode shown by showTranslationMode.
    m_mode->setCurrentIndex(TranslationModeIndex(m_chosenMode));
    const std::string address = m_address->text().toStdString();
    // A partial address in the box publishes the configured default here, not the last whole
    // address.
    m_settings.setServerAddress(IsDottedIpv4(address) ? address : m_options.defaultServerAddress);
}

void SettingsPage::showTranslationMode()
{
    // m_chosenMode is left as it is, so remember() keeps storing the mode chosen on this page.
    m_mode->setCurrentIndex(TranslationModeIndex(m_settings.translationMode()));
}

void SettingsPage::publishDirectory(ExportDirectory which)
{
    const std::string dir = directoryBox(which)->text().toStdString();
    switch (which) {
    case ExportDirectory::Text:
        m_settings.setTextExportDirectory(dir);
        break;
    case ExportDirectory::Summary:
        m_settings.setSummaryExportDirectory(dir);
        break;
    case ExportDirectory::Full:
        m_settings.setFullExportDirectory(dir);
        break;
    }
}

void SettingsPage::pickDirectory(ExportDirectory which)
{
    // Cancelling the picker empties the box.
    const std::optional<std::string> folder =
        m_dialogs.pickFolder(kFolderPickerTitle, directoryBox(which)->text().toStdString());
    // Setting the text publishes it through textChanged before remember() reads the boxes.
    directoryBox(which)->setText(qs(folder.value_or(std::string())));
    remember();
}

void SettingsPage::openDirectory(ExportDirectory which)
{
    const std::string dir = directoryBox(which)->text().toStdString();
    // Only an existing directory goes to the desktop; anything else, an empty box included, gets
    // the message for that row.
    if (IsExistingDirectory(dir)) {
        // The desktop may answer after the page has gone.
        m_desktop->openFolder(dir, [page = QPointer<SettingsPage>(this), dir](const std::string& reason) {
            if (page) {
                page->m_dialogs.showMessage(Message{CannotOpenMessage(dir, reason), {}, MessageButtons::Ok});
            }
        });
        return;
    }
    m_dialogs.showMessage(Message{MissingDirectoryMessage(which), {}, MessageButtons::Ok});
}

void SettingsPage::startNetworkTest()
{
    // Enabled again only by the posted result, so at most one test runs at a time.
    m_testButton->setEnabled(false);
    const std::string address = m_address->text().toStdString();
    // The address is read here on the page's thread. The echo's shared_ptr and the ports are
    // copied, so the worker touches no widget and no member of the options.
    m_testJob.start([this, address, echo = m_options.echo, ports = m_options.ports](std::stop_token stop) {
        const NetworkTestOutcome outcome = RunNetworkTest(*echo, address, ports, stop);
        if (stop.stop_requested()) {
            return;
        }
        // Queued to the page's thread, where the current details are read, run through
        // DetailsAfterNetworkTest with the outcome, and written back whole.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, ports] {
                m_details->setPlainText(ToBoxText(DetailsAfterNetworkTest(
                    ToCoreText(m_details->toPlainText()).toStdString(), outcome, ports)));
                m_details->verticalScrollBar()->setValue(m_details->verticalScrollBar()->maximum());
                m_testButton->setEnabled(true);
            },
            Qt::QueuedConnection);
    });
}

void SettingsPage::showDetails()
{
    // The header appears at once; the command output is added after it when the run ends.
    appendDetails(kDetailsHeader);
    m_detailsButton->setEnabled(false);
    const std::string address = m_address->text().toStdString();
    // Same pattern as the network test: a copied address and runner, then a queued post unless a
    // stop was requested.
    m_detailsJob.start([this, address, run = m_options.runCommand](std::stop_token stop) {
        const std::string output = RunNetworkDetails(address, run, stop);
        if (stop.stop_requested()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, output] {
                appendDetails(output);
                m_detailsButton->setEnabled(true);
            },
            Qt::QueuedConnection);
    });
}

void SettingsPage::appendDetails(const std::string& text)
{
    // Inserting at the end keeps the earlier text, unlike setPlainText.
    QTextCursor cursor(m_details->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(ToBoxText(text));
    m_details->verticalScrollBar()->setValue(m_details->verticalScrollBar()->maximum());
}

RememberedSettings SettingsPage::choices() const
{
    RememberedSettings now;
    now.textExportDirectory = directoryBox(ExportDirectory::Text)->text().toStdString();
    now.summaryExportDirectory = directoryBox(ExportDirectory::Summary)->text().toStdString();
    now.fullExportDirectory = directoryBox(ExportDirectory::Full)->text().toStdString();
    // An index that no item has keeps the struct's default, 800 or 3000.
    now.previewLength = PreviewLengthAt(m_previewLength->currentIndex()).value_or(now.previewLength);
    now.summaryLength = SummaryLengthAt(m_summaryLength->currentIndex()).value_or(now.summaryLength);
    now.translationMode = m_chosenMode;
    // The box's address while it holds a whole one, else the one chosen before.
    const std::string address = m_address->text().toStdString();
    // A half-typed address keeps the earlier choice, so an unfinished edit does not erase the
    // remembered address.
    now.serverAddress =
        IsDottedIpv4(address) ? address : m_remembered.serverAddress.value_or(m_options.defaultServerAddress);
    return now;
}

void SettingsPage::remember()
{
    if (m_options.statePath.empty()) {
        return;
    }
    RememberedSettings now = choices();
    // The configured address is stored as nullopt, matching what the loaded choices hold, so it
    // compares equal and a later change of the default still reaches this user.
    if (now.serverAddress == m_options.defaultServerAddress) {
        now.serverAddress.reset();
    }
    // Unchanged choices are not written again; for example, pressing a confirm button twice writes
    // at most once.
    if (now == m_remembered) {
        return;
    }
    std::string why;
    if (SaveRememberedSettings(m_options.statePath, now, m_options.defaultServerAddress, &why)) {
        // m_remembered moves only after a successful write, so a failed write is tried again at
        // the next remember().
        m_remembered = now;
        m_status->clearMessage();
    } else {
        // The message stays until a later write succeeds and clears it.
        m_status->showMessage(qs("无法保存设置：" + m_options.statePath + "（" + why + "）"));
    }
}

} // namespace lindora
