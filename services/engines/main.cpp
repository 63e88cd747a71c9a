// lindora-engines: local stand-ins of the public translation services that the
// online page calls (Youdao open API and web demo, iFlytek, Tencent Cloud, Baidu),
// for tests and offline demonstrations.
//
//   lindora-engines --config lindora.ini [--database run/terms.sqlite]
//                   [--tls-cert cert.pem --tls-key key.pem]

#include "EngineServer.h"
#include "EngineTranslator.h"
#include "GlossaryTranslator.h"
#include "ServiceLog.h"
#include "StandInCredentials.h"
#include "StopSignals.h"
#include "core/Config.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <signal.h>

using namespace lindora;
using namespace lindora::engines;

namespace {

// Every line is written under the program's name.
void logLine(std::string_view line)
{
    service::WriteLogLine("lindora-engines", line);
}

// {"youdao", "baidu"} gives "youdao, baidu"; an empty list gives "none".
std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out.empty() ? "none" : out;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Lindora engine stand-ins: the Youdao, iFlytek, Tencent Cloud and Baidu translation "
                 "endpoints on one local port, checking credentials and signatures"};
    ServerOptions options;
    std::string configPath;
    std::vector<std::string> settings;
    std::string database;
    // Defaults to 300 seconds; the option's range allows 1 to 31536000 (a year).
    int maxSkew = 300;
    app.add_option("--address", options.address, "address to listen on")->capture_default_str();
    // With 0 the system picks the port, so the log reads the real one from server.port() after
    // bind().
    app.add_option("--port", options.port, "HTTP port (0: any free port)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--tls-port", options.tlsPort,
                   "HTTPS port, with --tls-cert and --tls-key (0: any free port)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--tls-cert", options.tlsCertificate, "PEM certificate for HTTPS");
    app.add_option("--tls-key", options.tlsKey, "PEM private key for HTTPS");
    app.add_option("--threads", options.threads, "requests served at once on each port")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--config", configPath,
                   "lindora.ini whose [youdao], [iflytek], [tencent] and [baidu] credentials are accepted");
    app.add_option("--set", settings,
                   "KEY=VALUE overriding one key of the configuration, e.g. baidu.app_id=2015063000000001 "
                   "(visible in the process list: for throwaway test credentials)");
    app.add_option("--database", database,
                   "SQLite file with the terminology table 词汇表: texts into Chinese are translated by it "
                   "(without it every text comes back unchanged)");
    app.add_option("--max-clock-skew", maxSkew, "seconds a time stamp may differ from this clock")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400 * 365));
    // Returns from main on a parse error or on --help.
    CLI11_PARSE(app, argc, argv);

    Config config;
    // Without --config the configuration stays empty, so credentials can come from --set alone.
    if (!configPath.empty()) {
        std::error_code ignored;
        // The error_code overload turns an unreadable path into "no file" instead of an exception.
        // Exit code 2 marks a usage error and 1 a run-time failure.
        if (!std::filesystem::is_regular_file(configPath, ignored)) {
            std::cerr << "lindora-engines: no configuration file at " << configPath << "\n";
            return 2;
        }
        config = Config::loadFile(configPath);
    }
    // Settings apply after the file, so they override it. The split is at the first '=', so
    // "a=b=c" sets key "a" to "b=c". An empty key is refused, an empty value is kept.
    for (const std::string& setting : settings) {
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::cerr << "lindora-engines: --set needs KEY=VALUE, e.g. youdao.app_key=...\n";
            return 2;
        }
        config.set(setting.substr(0, equals), setting.substr(equals + 1));
    }
    StandInCredentials credentials = StandInCredentials::fromConfig(config);
    // The command line's skew replaces whatever fromConfig read.
    credentials.maxClockSkewSeconds = maxSkew;

    // Stays null without --database, and the translator then gets nullptr.
    std::unique_ptr<translated::GlossaryTranslator> glossary;
    std::string error;
    if (!database.empty()) {
        glossary = std::make_unique<translated::GlossaryTranslator>();
        if (!glossary->loadDatabase(database, &error)) {
            std::cerr << "lindora-engines: " << error << "\n";
            return 1;
        }
    }
    // Borrows the glossary's pointer; glossary is declared first, so it is destroyed after the
    // translator.
    const EngineTranslator translator(glossary.get());

    service::StopSignals stopSignals; // before any other thread exists
    EngineServer server(credentials, translator, options, logLine);
    if (!server.bind(&error)) {
        std::cerr << "lindora-engines: " << error << "\n";
        return 1;
    }
    // The handler only asks the server to stop; run() below then returns on the main thread.
    stopSignals.waitInBackground([&server](int signalNumber) {
        logLine(signalNumber == SIGINT ? "SIGINT, stopping" : "SIGTERM, stopping");
        server.stop();
    });
    const std::string translation =
        glossary ? glossary->describe() : "no glossary: texts come back unchanged";
    logLine("listening on " + options.address + ":" + std::to_string(server.port()) + " (http; " +
            translation + "; credentials for: " + joined(credentials.configuredServices()) + ")");
    // The HTTPS line appears only when the server reports a TLS port above zero.
    if (server.tlsPort() > 0) {
        logLine("listening on " + options.address + ":" + std::to_string(server.tlsPort()) + " (https)");
    }
    // Blocks until stopped; the signal waiter is finished only after run() returns. The exit code
    // is 0 when run() reports success.
    const bool served = server.run();
    stopSignals.finish();
    logLine("stopped");
    return served ? 0 : 1;
}
