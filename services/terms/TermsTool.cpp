/*
 * Carries out lindora-terms' import and export against a TermStore, which is either a SQLite file
 * opened in place or the dictionary service reached over a connection, both behind the same
 * interface. RunTermsTool checks the options, opens the store through OpenTermStore and hands it
 * to importFile or exportFile. Those read or write the term file, draw progress when stderr is a
 * terminal and report the outcome. Exit status is 0 for a finished job, 1 for a failure or a stop,
 * and 2 for options that cannot work.
 */
#include "TermsTool.h"

#include "SqliteTermStore.h"
#include "dictionary/RemoteDbClient.h"
#include "dictionary/ServiceTermStore.h"
#include "dictionary/TermExport.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermImport.h"
#include "dictionary/TermLanguages.h"

#include <algorithm>
#include <charconv>
#include <unistd.h>

namespace lindora {

namespace {

// The service's store together with the connection it runs on.
class ServiceConnection final : public TermStore {
public:
    // m_client is declared before m_store, so it is built first and the reference m_store receives
    // is to a live client. m_store is destroyed before m_client, after the destructor body has
    // closed the connection.
    ServiceConnection() : m_store(m_client) {}
    ~ServiceConnection() override { m_client.Close(); }

    bool connect(const std::string& host, int port, const TermsToolOptions& options)
    {
        m_client.setConnectTimeout(std::chrono::seconds(options.connectTimeoutSeconds));
        // The request timeout is given in seconds and passed on in milliseconds, e.g. the default
        // 60 becomes 60000.
        return m_client.Connect(host, port, options.requestTimeoutSeconds * 1000);
    }

    bool findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found) override
    {
        return m_store.findTerms(words, found);
    }
    bool writeTerms(const std::vector<TermFields>& rows) override { return m_store.writeTerms(rows); }
    bool readTerms(int after, std::size_t limit, std::vector<TermRow>& rows) override
    {
        return m_store.readTerms(after, limit, rows);
    }
    std::optional<std::size_t> countTerms() override { return m_store.countTerms(); }
    std::string lastError() const override { return m_store.lastError(); }
    bool broken() const override { return m_store.broken(); }
    std::size_t writeBatchRows() const override { return m_store.writeBatchRows(); }
    std::size_t findBatchWords() const override { return m_store.findBatchWords(); }
    std::size_t readSliceRows() const override { return m_store.readSliceRows(); }

private:
    RemoteDbClient m_client;
    ServiceTermStore m_store;
};

// "HOST:PORT" or "HOST" (the dictionary's port).
bool splitService(const std::string& text, std::string& host, int& port)
{
    // The last colon splits host from port. "db.local:10005" gives host "db.local" and port 10005;
    // "db.local" has no colon, so the whole text is the host and the default port is used.
    const std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = RemoteDbClient::kDefaultPort;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // Rejects an empty port ("host:"), trailing non-digits ("host:80x") and numbers outside 1
        // to 65535.
        if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
            return false;
        }
    }
    // A text such as ":10005" leaves the host empty and is refused.
    return !host.empty();
}

std::string fileName(const std::string& path)
{
    // Only the last path component is printed: "/data/terms.tbx" gives "terms.tbx", and a path
    // without a slash comes back whole.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int importFile(const TermsToolOptions& options, TermStore& store, std::ostream& out, std::ostream& err,
               std::stop_token stop)
{
    const TermFileContent content = ReadTermFile(options.file, options.format, stop);
    // A stop is checked before the read error, so a stopped read returns 1 without a message of
    // its own; main prints the stop notice.
    if (stop.stop_requested()) {
        return 1;
    }
    if (!content.error.empty()) {
        err << "无法读取 " << options.file << "：" << content.error << '\n';
        return 1;
    }
    out << "文件：" << fileName(options.file) << "（" << TermFileFormatName(content.format) << "，"
        << content.encoding << "）\n";
    const ImportPlan plan = PlanTermImport(content, options.language, store, stop);
    if (plan.status != TermJobStatus::Done) {
        err << (plan.status == TermJobStatus::Stopped ? std::string("已停止。") : "无法预览：" + plan.error)
            << '\n';
        return 1;
    }
    for (const std::string& line : ImportPreviewLines(content, plan, 20)) {
        out << line << '\n';
    }
    // A dry run returns after the preview, before anything is written, so the store is only read.
    if (options.dryRun) {
        out << "只预览，没有写入。\n";
        return 0;
    }
    // Progress is drawn only on a terminal. "\r" rewrites the same line, so a redirected stderr
    // gets no progress lines at all.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const ImportOutcome outcome = RunTermImport(
        plan.rows, store,
        [&](std::size_t done, std::size_t total) {
            if (terminal) {
                err << "\r已写入 " << done << " / " << total << " 条" << std::flush;
            }
        },
        stop);
    // A final newline ends the progress line, and it is printed only when rows were written, since
    // with no rows there is no progress line to end.
    if (terminal && !plan.rows.empty()) {
        err << '\n';
    }
    (outcome.status == TermJobStatus::Done ? out : err) << ImportOutcomeMessage(outcome) << '\n';
    return outcome.status == TermJobStatus::Done ? 0 : 1;
}

int exportFile(const TermsToolOptions& options, TermStore& store, std::ostream& out, std::ostream& err,
               std::stop_token stop)
{
    // An explicit --format wins; otherwise the format comes from the path. No format at all is an
    // options error (2) and is caught before any reading starts.
    const std::optional<TermFileFormat> format =
        options.format ? options.format : TermFileFormatForPath(options.file);
    if (!format) {
        err << "请用 --format 指定格式（tbx、csv 或 tsv）\n";
        return 2;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const ExportOutcome outcome = ExportTermStore(
        store, options.file, *format,
        [&](std::size_t done, std::size_t total) {
            if (terminal) {
                err << "\r已读出 " << done << " / " << total << " 条" << std::flush;
            }
        },
        stop);
    if (terminal) {
        err << '\n';
    }
    (outcome.status == TermJobStatus::Done ? out : err)
        << ExportOutcomeMessage(outcome, options.file) << '\n';
    return outcome.status == TermJobStatus::Done ? 0 : 1;
}

} // namespace

std::unique_ptr<TermStore> OpenTermStore(const TermsToolOptions& options, std::string& error)
{
    // RunTermsTool has already made sure exactly one of service and database is set, so a
    // non-empty service here means the database is empty.
    if (!options.service.empty()) {
        std::string host;
        int port = 0;
        if (!splitService(options.service, host, port)) {
            error = "--service 应写成 主机:端口，例如 127.0.0.1:10005";
            return nullptr;
        }
        auto connection = std::make_unique<ServiceConnection>();
        if (!connection->connect(host, port, options)) {
            error = "无法连接词库服务 " + host + ":" + std::to_string(port);
            return nullptr;
        }
        return connection;
    }
    auto store = std::make_unique<SqliteTermStore>();
    // A missing file is created only for a real import. An export or dry run on a wrong path fails
    // instead of leaving an empty new database behind.
    if (!store->open(options.database,
                     options.command == TermsToolOptions::Command::Import && !options.dryRun, error)) {
        return nullptr;
    }
    return store;
}

int RunTermsTool(const TermsToolOptions& options, std::ostream& out, std::ostream& err, std::stop_token stop)
{
    // Catches both the case where neither is given and the case where both are; either way it is
    // an options error.
    if (options.database.empty() == options.service.empty()) {
        err << "请给出 --database 或 --service 之一\n";
        return 2;
    }
    // The language is checked even for an export, before the store is opened, so a bad option
    // never creates or connects to anything.
    const std::string language = TermLanguageOf(options.language);
    if (language.empty()) {
        err << "不认识的语种：" << options.language << '\n';
        return 2;
    }
    std::string error;
    std::unique_ptr<TermStore> store = OpenTermStore(options, error);
    if (!store) {
        err << error << '\n';
        return 1;
    }
    if (options.command == TermsToolOptions::Command::Import) {
        // The import gets a copy holding the resolved language name in place of what the user
        // typed.
        TermsToolOptions resolved = options;
        resolved.language = language;
        return importFile(resolved, *store, out, err, stop);
    }
    return exportFile(options, *store, out, err, stop);
}

} // namespace lindora
