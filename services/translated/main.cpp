// lindora-translated: the reference translation server of Lindora.
//
//   lindora-translated [--address 127.0.0.1] [--port 10033] [--database run/terms.sqlite]
//                      [--memory run/memory.sqlite]
//   lindora-translated --backend upstream --upstream-url http://127.0.0.1:5000
//   lindora-translated memory export FILE.tmx --memory run/memory.sqlite [--origin reviewed|machine|all]
//   lindora-translated memory import FILE.tmx --memory run/memory.sqlite [--origin reviewed|machine]

#include "GlossaryTranslator.h"
#include "LiveGlossary.h"
#include "MemoryTmx.h"
#include "MemoryTranslator.h"
#include "ServiceLog.h"
#include "StopSignals.h"
#include "StorageFactory.h"
#include "TranslationMemory.h"
#include "TranslationService.h"
#include "UpstreamTranslator.h"
#include "support/SeedFile.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

using namespace lindora::translated;

namespace {

// Each log line is written through the shared service log under the program's name; this function
// is handed as the logger to the memory, the live glossary and the service.
void logLine(std::string_view line)
{
    lindora::service::WriteLogLine("lindora-translated", line);
}

// A const std::string& wrapper around logLine, in the form passed to OpenMemoryStore and
// OpenTermSource.
void logStorage(const std::string& line)
{
    logLine(line);
}

// Only the first line of the file becomes the key, with trailing carriage returns and spaces
// removed ("abc \r" gives "abc"). False is returned only when the file cannot be opened; an empty
// file gives an empty key and true.
bool readKeyFile(const std::string& path, std::string* key)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::getline(in, *key);
    while (!key->empty() && (key->back() == '\r' || key->back() == ' ')) {
        key->pop_back();
    }
    return true;
}

// Filled by both memory subcommands, which share the file field; the defaults match the CLI
// defaults, all for export and reviewed for import.
struct MemoryCommand {
    std::string file;
    std::string exportOrigin = "all";
    std::string importOrigin = "reviewed";
};

// lindora-translated memory export|import: the memory's TMX files. Exit status 0
// when done, 1 when it failed, 2 for options that cannot work.
int runMemoryCommand(bool exporting, const MemoryCommand& command, const std::string& memoryPath)
{
    // Names the subcommand in the error messages below.
    const char* name = exporting ? "memory export" : "memory import";
    // Without a store location there is nothing to open: exit status 2.
    if (memoryPath.empty()) {
        std::cerr << "lindora-translated: " << name << " needs --memory FILE\n";
        return 2;
    }
    // Only a SQLite location can be checked on disk. Since opening makes a missing memory file, an
    // export would otherwise create an empty memory file.
    const bool file = lindora::storage::KindOfLocation(memoryPath) == lindora::storage::StorageKind::Sqlite;
    if (exporting && file && !std::filesystem::exists(memoryPath)) {
        std::cerr << "lindora-translated: no translation memory at " << memoryPath << "\n";
        return 1;
    }
    std::string error;
    // an import waits a while for a running server's writes
    const std::unique_ptr<lindora::storage::MemoryStore> opened =
        lindora::storage::OpenMemoryStore(memoryPath, {}, &error, 10000);
    if (!opened) {
        std::cerr << "lindora-translated: " << error << "\n";
        return 1;
    }
    lindora::storage::MemoryStore& store = *opened;
    if (exporting) {
        // An empty optional exports every origin; only "reviewed" or "machine" are parsed, because
        // the CLI check admits nothing else.
        std::optional<lindora::storage::MemoryOrigin> origin;
        if (command.exportOrigin != "all") {
            origin = lindora::storage::ParseOrigin(command.exportOrigin);
        }
        std::size_t units = 0;
        if (!ExportTmx(store, command.file, origin, &units, &error)) {
            std::cerr << "lindora-translated: " << command.file << ": " << error << "\n";
            return 1;
        }
        // "entry" is used for exactly one unit, "entries" for all other counts, zero included.
        std::cout << "exported " << units << (units == 1 ? " entry" : " entries") << " to " << command.file << "\n";
        return 0;
    }
    TmxImportReport report;
    // The CLI check allows only reviewed or machine; value_or falls back to Reviewed if parsing
    // yields nothing.
    const auto origin = lindora::storage::ParseOrigin(command.importOrigin).value_or(
        lindora::storage::MemoryOrigin::Reviewed);
    // The current time, in seconds since the epoch, is passed along to the import.
    if (!ImportTmx(store, command.file, origin, static_cast<std::int64_t>(std::time(nullptr)), &report, &error)) {
        std::cerr << "lindora-translated: " << command.file << ": " << error << "; nothing was imported\n";
        return 1;
    }
    std::cout << "imported " << command.file << ": " << report.units << " units, " << report.added
              << " new entries, " << report.replaced << " replaced\n";
    // Each skip reason is printed once, together with the number of segments it applied to.
    for (const auto& [reason, count] : report.skipped) {
        std::cout << "skipped " << count << (count == 1 ? " segment" : " segments") << ": " << reason << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Lindora reference translation server: POST /langtext with the form fields text and lan"};
    // The ServiceOptions defaults are shown in --help through capture_default_str.
    ServiceOptions options;
    std::string backend = "glossary";
    std::string database;
    std::string seed;
    std::vector<std::string> allow;
    std::string upstreamUrl;
    std::string apiKeyFile;
    int upstreamTimeout = 10;
    app.add_option("--address", options.address, "address to listen on")->capture_default_str();
    app.add_option("--port", options.port, "port to listen on (0: any free port)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--allow", allow,
                   "client addresses served: IPs, CIDR networks or \"any\" (repeat or separate by commas); "
                   "default any");
    // The help text shows the default upper limit; after parsing it is raised to at least
    // --threads.
    app.add_option("--threads", options.threads,
                   "threads kept ready to translate (more start while all are busy, up to " +
                       std::to_string(options.maxThreads) + ")")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--max-connections-per-client", options.maxConnectionsPerClient,
                   "connections one client address may hold at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    int headTimeoutSeconds = 10;
    app.add_option("--head-timeout", headTimeoutSeconds,
                   "seconds in which a request's head must arrive whole, from the connection or the previous reply")
        ->capture_default_str()
        ->check(CLI::Range(1, 300));
    app.add_option("--backend", backend, "glossary or upstream")
        ->capture_default_str()
        ->check(CLI::IsMember({"glossary", "upstream"}));
    // The option is kept so that --seed can require it.
    auto* databaseOption =
        app.add_option("--database", database,
                       "SQLite file with the terminology table 词汇表, or a PostgreSQL "
                       "database as postgresql://... (glossary backend; without it the text "
                       "comes back unchanged)");
    app.add_option("--seed", seed,
                   "when the --database file does not exist, it starts as a copy of this one (an existing "
                   "database is never replaced)")
        ->needs(databaseOption);
    app.add_option("--upstream-url", upstreamUrl, "LibreTranslate-compatible server (upstream backend)");
    app.add_option("--upstream-api-key-file", apiKeyFile, "file whose first line is the upstream api_key");
    app.add_option("--upstream-timeout", upstreamTimeout, "seconds for each phase of an upstream request")
        ->capture_default_str()
        ->check(CLI::Range(1, 300));
    // One path serves both the server and the memory subcommands.
    std::string memoryPath;
    app.add_option(
        "--memory", memoryPath,
        "SQLite file of the translation memory, made when missing, or a PostgreSQL database as "
        "postgresql://...: upstream answers are kept and reused, reviewed translations (POST /memory) "
        "win");

    MemoryCommand memoryCommand;
    auto* memory = app.add_subcommand("memory", "the translation memory in TMX 1.4b files (with --memory FILE)");
    // With fallthrough, options the subcommand does not know, such as --memory given after "memory
    // export FILE", are parsed by the parent.
    memory->fallthrough();
    // Exactly one of export or import must follow "memory".
    memory->require_subcommand(1);
    auto* exportCommand = memory->add_subcommand("export", "writes the memory to a TMX file");
    exportCommand->fallthrough();
    exportCommand->add_option("file", memoryCommand.file, "the TMX file to write")->required();
    exportCommand->add_option("--origin", memoryCommand.exportOrigin, "the entries written")
        ->capture_default_str()
        ->check(CLI::IsMember({"reviewed", "machine", "all"}));
    auto* importCommand = memory->add_subcommand("import", "reads a TMX file into the memory, all of it or nothing");
    importCommand->fallthrough();
    // Only import requires an existing file; export writes its file.
    importCommand->add_option("file", memoryCommand.file, "the TMX file to read")->required()->check(CLI::ExistingFile);
    importCommand->add_option("--origin", memoryCommand.importOrigin,
                              "origin of the units that do not name theirs (<prop type=\"x-origin\">)")
        ->capture_default_str()
        ->check(CLI::IsMember({"reviewed", "machine"}));
    // Returns from main with CLI11's exit code on a parse error or on --help.
    CLI11_PARSE(app, argc, argv);
    // The memory subcommand was given: it runs in place of the server, and whether export was
    // chosen decides between export and import.
    if (*memory) {
        return runMemoryCommand(static_cast<bool>(*exportCommand), memoryCommand, memoryPath);
    }
    options.headTimeout = std::chrono::seconds(headTimeoutSeconds);
    // With --threads 64 and a smaller default limit, the limit becomes 64.
    options.maxThreads = std::max(options.maxThreads, options.threads);
    // The default allow list is replaced only when --allow was given. The first entry that cannot
    // be added ends the program with status 2.
    if (!allow.empty()) {
        options.allow = lindora::AddressAllowList();
        for (const auto& entry : allow) {
            std::string error;
            if (!options.allow.add(entry, error)) {
                std::cerr << "lindora-translated: --allow: " << error << "\n";
                return 2;
            }
        }
    }

    std::string error;
    using lindora::storage::KindOfLocation;
    using lindora::storage::StorageKind;
    // A warning for either location is only logged; startup goes on.
    for (const std::string* location : {&database, &memoryPath}) {
        if (const std::string warning = lindora::storage::LocationWarning(*location); !warning.empty()) {
            logLine(warning);
        }
    }
    if (!seed.empty() && KindOfLocation(database) == StorageKind::Postgres) {
        // the database's owner fills it (lindora-dictd --seed, psql), not a reader of it
        logLine(
            "--seed does not apply to a PostgreSQL database; ignored (lindora-dictd --seed fills an empty "
            "词汇表)");
    } else if (!seed.empty()) {
        // The seed is copied only when the database file is missing; a failed copy exits 1, and an
        // existing file is left as it is.
        switch (lindora::SeedFileIfMissing(seed, database, error)) {
        case lindora::SeedResult::Failed:
            std::cerr << "lindora-translated: --seed: " << error << "\n";
            return 1;
        case lindora::SeedResult::Copied:
            logLine("database " + database + " created from " + seed);
            break;
        case lindora::SeedResult::Existing:
            break;
        }
    }
    lindora::service::StopSignals stopSignals; // before any other thread exists (the memory's writer)

    // The memory before the backends, so that it is written out after they are gone.
    std::unique_ptr<lindora::storage::MemoryStore> memoryStore;
    // The translation memory refers to *memoryStore, so it is declared after it and destroyed
    // before it.
    std::unique_ptr<TranslationMemory> translationMemory;
    if (!memoryPath.empty()) {
        // Unlike the import subcommand, the server passes no busy timeout here.
        memoryStore = lindora::storage::OpenMemoryStore(memoryPath, logStorage, &error);
        if (!memoryStore) {
            std::cerr << "lindora-translated: --memory: " << error << "\n";
            return 1;
        }
        translationMemory = std::make_unique<TranslationMemory>(*memoryStore, logLine);
    }

    std::unique_ptr<Translator> backendTranslator;
    std::size_t skipped = 0;
    // A glossary with a database becomes a LiveGlossary. A glossary without one is a plain
    // GlossaryTranslator. Anything else is the upstream backend.
    if (backend == "glossary" && !database.empty()) {
        // The terms others add, change and delete while the server runs reach the
        // next requests. A read waits a while for a writer that holds the file (a
        // lindora-dictd folding in the log a killed run left); requests meanwhile go
        // on with the terms they have.
        constexpr int kBusyTimeoutMs = 10000;
        auto glossary = std::make_unique<LiveGlossary>(
            lindora::storage::OpenTermSource(database, logStorage, kBusyTimeoutMs), logLine);
        // The first load must succeed before anything is served; otherwise exit 1.
        if (!glossary->load(&error)) {
            std::cerr << "lindora-translated: " << error << "\n";
            return 1;
        }
        // The count is taken from the snapshot just loaded; the other two backends leave it at 0,
        // so the log line below is written only for a live glossary.
        skipped = glossary->current()->skippedTerms();
        backendTranslator = std::move(glossary);
    } else if (backend == "glossary") {
        backendTranslator = std::make_unique<GlossaryTranslator>();
    } else {
        // A missing URL is a usage error (status 2); an unreadable key file exits with status 1.
        if (upstreamUrl.empty()) {
            std::cerr << "lindora-translated: --backend upstream needs --upstream-url\n";
            return 2;
        }
        std::string apiKey;
        // The key file is optional; without it the key stays empty.
        if (!apiKeyFile.empty() && !readKeyFile(apiKeyFile, &apiKey)) {
            std::cerr << "lindora-translated: cannot read the api key file " << apiKeyFile << "\n";
            return 1;
        }
        auto upstream = std::make_unique<UpstreamTranslator>(upstreamUrl, apiKey, upstreamTimeout);
        if (!upstream->valid(&error)) {
            std::cerr << "lindora-translated: " << error << "\n";
            return 2;
        }
        backendTranslator = std::move(upstream);
    }
    if (skipped > 0) {
        logLine("skipped " + std::to_string(skipped) + (skipped == 1 ? " term" : " terms") + " of more than " +
                std::to_string(GlossaryTranslator::kMaxTermWords) + " words or " +
                std::to_string(GlossaryTranslator::kMaxTermBytes) + " bytes");
    }
    std::unique_ptr<Translator> translator;
    if (translationMemory) {
        // the upstream's answers cost and are kept; the glossary's follow the terms
        translator =
            std::make_unique<MemoryTranslator>(*backendTranslator, *translationMemory, backend == "upstream");
    }
    // Both unique_ptrs are declared before the service, so the translator it refers to outlives
    // it.
    const Translator& served = translator ? *translator : *backendTranslator;

    // The service is given a null memory pointer when --memory was not set.
    TranslationService service(served, options, logLine, translationMemory.get());
    // The service is bound before signals are handled and before the glossary is watched, so a
    // failed bind returns with neither running.
    if (!service.bind(&error)) {
        std::cerr << "lindora-translated: " << error << "\n";
        return 1;
    }
    // A signal stops the service, which makes run() below return.
    stopSignals.waitInBackground([&service](int signalNumber) {
        logLine(signalNumber == SIGINT ? "SIGINT, stopping" : "SIGTERM, stopping");
        service.stop();
    });
    // Only a LiveGlossary watches its source for changes.
    if (auto* live = dynamic_cast<LiveGlossary*>(backendTranslator.get())) {
        live->startWatching();
    }
    // The port is taken from the service, so with --port 0 the log shows the port that was
    // actually chosen.
    logLine("listening on " + options.address + ":" + std::to_string(service.port()) + " (" + served.describe() +
            ", clients " + options.allow.describe() + ")");
    // run() blocks until the service stops; its outcome becomes the exit status, 0 or 1.
    const bool ranWell = service.run();
    // The background signal waiting is ended before the final log line is written.
    stopSignals.finish();
    logLine("stopped");
    return ranWell ? 0 : 1;
}
