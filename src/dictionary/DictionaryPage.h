#pragma once

#include "core/Dialogs.h"
#include "core/TranslationSettings.h"
#include "dictionary/DictionaryChecks.h"
#include "dictionary/DictionarySession.h"
#include "dictionary/SerialWorker.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lindora {

class TermExportDialog;
class TermImportDialog;

// The terminology dictionary page (tab 3): look words up in the service's table
// 词汇表, exactly or by substring, and add, change and delete entries. The page
// also owns the dictionary connection: ConnectDictionary and LoadDefaultTerms at
// start-up, the keep-alive timer 时钟1, CloseDictionary when the window closes.
//
// Every exchange with the service runs on the page's worker thread, one after the
// other in the order the user asked for them, so the window never waits on the
// network and a query's three requests are never mixed with another's. What an
// exchange finds (labels, rows, messages) is queued back onto the UI thread.
class DictionaryPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "专业词库";
    static constexpr int kKeepAlivePeriodMs = 240000;

    DictionaryPage(TranslationSettings& settings, Dialogs& dialogs, DictionaryOptions options,
                   QWidget* parent = nullptr);
    ~DictionaryPage() override;

    // Connects the client to the published server address and shows the outcome
    // on 标签11 and, through serverStateChanged, on the home page. May be called
    // from any thread (the window's start-up thread calls it); returns at once.
    void ConnectDictionary();
    // Shows the start-up slice of the table. Any thread; returns at once.
    void LoadDefaultTerms();
    // Starts 时钟1 with its period of 240000 ms.
    void startKeepAlive();
    // Closes the client (an exchange in flight ends at once) and stops 时钟1.
    void CloseDictionary();

    // The handlers, public so the window and tests can call them like a click.
    void query();
    void copyCurrentRow();
    void addTerm();
    void changeTerm();
    void deleteTerm();
    void keepAliveTick();
    // The list's context menu: "导入术语…" reads a term file into 词汇表 (after a
    // preview), "导出术语…" writes the listed rows or the whole table to a file.
    void importTerms();
    void exportTerms();
    QMenu* termMenu() const { return m_termMenu; }

    // The keep-alive's exchange with the service, run on the worker: the session's
    // KeepAlive unless another is put in its place (a test puts one that faults).
    using KeepAliveExchange = std::function<DictionarySession::KeepAliveOutcome(const std::string& address)>;
    void setKeepAliveExchange(KeepAliveExchange exchange) { m_keepAliveExchange = std::move(exchange); }

    // True when every exchange asked for so far has shown its outcome (tests).
    bool isIdle() const { return m_pending.load() == 0; }
    QTimer* keepAliveTimer() const { return m_keepAlive; }
    // The line shown over the list when a look-up found nothing or could not be made.
    QLabel* listNote() const { return m_listNote; }
    DictionarySession& session() { return m_session; }

signals:
    // "连接成功" or "连接失败", for the home page's 透明标签2.
    void serverStateChanged(const QString& state);

private:
    void buildControls();
    // Runs work on the worker; done then runs on the UI thread, after the state labels
    // show whether the service could be reached.
    void runExchange(std::function<std::function<void()>()> work);
    // query: the word a look-up asked for (the list then says when nothing was found);
    // empty for the default slice.
    void listRows(std::function<std::vector<TermRow>()> rows, const QString& query = {});
    void showCaptions(const ConnectionCaptions& captions);
    // The labels follow the connection as each exchange leaves it.
    void showConnection(bool connected);
    // The line over the empty list: why it is empty, or nothing.
    void showListNote(const QString& note);
    void showRows(const std::vector<TermRow>& rows);
    // Shows the message when there is one; true when there was.
    bool refuse(const std::optional<Message>& message);
    TermFields readFields() const;
    void finishChange(TermChange change, bool ok);
    std::vector<TermRow> shownRows() const;

    TranslationSettings& m_settings;
    Dialogs& m_dialogs;

    QLabel* m_state = nullptr;
    QLineEdit* m_queryBox = nullptr;
    QPushButton* m_queryButton = nullptr;
    QCheckBox* m_substring = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_listNote = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_delete = nullptr;
    QLineEdit* m_word = nullptr;
    QPlainTextEdit* m_meaning = nullptr;
    QLineEdit* m_language = nullptr;
    QLineEdit* m_category = nullptr;
    QLineEdit* m_region = nullptr;
    QTimer* m_keepAlive = nullptr;
    QMenu* m_termMenu = nullptr;
    QPointer<TermImportDialog> m_importDialog;
    QPointer<TermExportDialog> m_exportDialog;

    std::atomic<int> m_pending{0};
    bool m_keepAliveRunning = false;       // UI thread only
    bool m_closed = false;                 // UI thread only
    std::optional<bool> m_shownConnected;  // UI thread only: what the labels show
    KeepAliveExchange m_keepAliveExchange; // UI thread only

    DictionaryOptions m_options;
    DictionarySession m_session;
    // Last member: stopped and joined first, while the session is still whole.
    SerialWorker m_worker;
};

} // namespace lindora
