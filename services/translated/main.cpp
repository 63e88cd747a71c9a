// lindora-translated: the reference translation server of Lindora.
//
//   lindora-translated [--address 127.0.0.1] [--port 10033] [--database run/terms.sqlite]
//   lindora-translated --backend upstream --upstream-url http://127.0.0.1:5000

#include "GlossaryTranslator.h"
#include "ServiceLog.h"
#include "StopSignals.h"
#include "TranslationService.h"
#include "UpstreamTranslator.h"
#include "support/SeedFile.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

using namespace lindora::translated;

namespace {

void logLine(std::string_view line)
{
    lindora::service::WriteLogLine("lindora-translated", line);
}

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

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Lindora reference translation server: POST /langtext with the form fields text and lan"};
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
    auto* databaseOption = app.add_option("--database", database,
                                          "SQLite file with the terminology table 词汇表 (glossary backend; "
                                          "without it the text comes back unchanged)");
    app.add_option("--seed", seed,
                   "when the --database file does not exist, it starts as a copy of this one (an existing "
                   "database is never replaced)")
        ->needs(databaseOption);
    app.add_option("--upstream-url", upstreamUrl, "LibreTranslate-compatible server (upstream backend)");
    app.add_option("--upstream-api-key-file", apiKeyFile, "file whose first line is the upstream api_key");
    app.add_option("--upstream-timeout", upstreamTimeout, "seconds for each phase of an upstream request")
        ->capture_default_str()
        ->check(CLI::Range(1, 300));
    CLI11_PARSE(app, argc, argv);
    options.headTimeout = std::chrono::seconds(headTimeoutSeconds);
    options.maxThreads = std::max(options.maxThreads, options.threads);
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

    std::unique_ptr<Translator> translator;
    std::string error;
    if (!seed.empty()) {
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
    if (backend == "glossary") {
        auto glossary = std::make_unique<GlossaryTranslator>();
        if (!database.empty() && !glossary->loadDatabase(database, &error)) {
            std::cerr << "lindora-translated: " << error << "\n";
            return 1;
        }
        if (glossary->skippedTerms() > 0) {
            const std::size_t skipped = glossary->skippedTerms();
            logLine("skipped " + std::to_string(skipped) + (skipped == 1 ? " term" : " terms") + " of more than " +
                    std::to_string(GlossaryTranslator::kMaxTermWords) + " words or " +
                    std::to_string(GlossaryTranslator::kMaxTermBytes) + " bytes");
        }
        translator = std::move(glossary);
    } else {
        if (upstreamUrl.empty()) {
            std::cerr << "lindora-translated: --backend upstream needs --upstream-url\n";
            return 2;
        }
        std::string apiKey;
        if (!apiKeyFile.empty() && !readKeyFile(apiKeyFile, &apiKey)) {
            std::cerr << "lindora-translated: cannot read the api key file " << apiKeyFile << "\n";
            return 1;
        }
        auto upstream = std::make_unique<UpstreamTranslator>(upstreamUrl, apiKey, upstreamTimeout);
        if (!upstream->valid(&error)) {
            std::cerr << "lindora-translated: " << error << "\n";
            return 2;
        }
        translator = std::move(upstream);
    }

    lindora::service::StopSignals stopSignals; // before any other thread exists
    TranslationService service(*translator, options, logLine);
    if (!service.bind(&error)) {
        std::cerr << "lindora-translated: " << error << "\n";
        return 1;
    }
    stopSignals.waitInBackground([&service](int signalNumber) {
        logLine(signalNumber == SIGINT ? "SIGINT, stopping" : "SIGTERM, stopping");
        service.stop();
    });
    logLine("listening on " + options.address + ":" + std::to_string(service.port()) + " (" +
            translator->describe() + ", clients " + options.allow.describe() + ")");
    const bool served = service.run();
    stopSignals.finish();
    logLine("stopped");
    return served ? 0 : 1;
}
