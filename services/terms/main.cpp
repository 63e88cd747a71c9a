// lindora-terms: term files in and out of the terminology table 词汇表, for the operator.
//   lindora-terms import FILE --database DB [--format tbx|csv|tsv] [--language 英语] [--dry-run]
//   lindora-terms export FILE --database DB [--format tbx|csv|tsv]
// --service HOST:PORT in place of --database works through lindora-dictd.
#include "StopSignals.h"
#include "TermsTool.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <stop_token>

// Parses the command line into TermsToolOptions, runs the tool with a stop source fed by the stop
// signals, and returns the tool's status.
int main(int argc, char** argv)
{
    using namespace lindora;
    // before any other thread: every later one inherits the blocked stop signals
    service::StopSignals signals;

    TermsToolOptions options;
    // Kept as text until after parsing, because the option accepts names in either case and
    // TermFileFormatNamed turns them into the enum.
    std::string format;
    CLI::App app{"lindora-terms: imports and exports term files (TBX, CSV, TSV) for the table 词汇表"};
    // Exactly one subcommand is required, so after parsing either import or export has been
    // parsed.
    app.require_subcommand(1);
    const auto addCommon = [&](CLI::App* command) {
        command->add_option("FILE", options.file, "the term file")->required();
        auto* database =
            command->add_option("--database", options.database, "SQLite file with the table 词汇表");
        auto* service = command->add_option("--service", options.service,
                                            "the dictionary service (lindora-dictd) as HOST:PORT");
        // CLI11 rejects both options given together; the case where neither is given is left to
        // RunTermsTool.
        database->excludes(service);
        command->add_option("--format", format, "tbx, csv or tsv (default: from the file's extension)")
            ->check(CLI::IsMember({"tbx", "csv", "tsv", "TBX", "CSV", "TSV"}));
        command
            ->add_option("--connect-timeout", options.connectTimeoutSeconds,
                         "seconds connecting to the service may take")
            ->check(CLI::Range(1, 600))
            ->capture_default_str();
        command
            ->add_option("--request-timeout", options.requestTimeoutSeconds,
                         "seconds one request to the service may take")
            ->check(CLI::Range(1, 86400))
            ->capture_default_str();
    };
    CLI::App* import =
        app.add_subcommand("import", "write the file's terms into 词汇表 (rows already there are "
                                     "left out)");
    addCommon(import);
    import
        ->add_option("--language", options.language,
                     "语种 of terms whose file names no language (a glossary of two columns)")
        ->capture_default_str();
    import->add_flag("--dry-run", options.dryRun, "show what an import would do, write nothing");
    CLI::App* exportCommand = app.add_subcommand("export", "write all of 词汇表 to the file, in 编号 order");
    addCommon(exportCommand);
    // On a parse error or --help this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    // Any run that is not export is import, which the single required subcommand makes sound.
    options.command =
        exportCommand->parsed() ? TermsToolOptions::Command::Export : TermsToolOptions::Command::Import;
    if (!format.empty()) {
        options.format = TermFileFormatNamed(format);
    }
    std::stop_source stop;
    // The signal callback only requests the stop; the tool sees it through the token between its
    // steps.
    signals.waitInBackground([&stop](int) { stop.request_stop(); });
    const int status = RunTermsTool(options, std::cout, std::cerr, stop.get_token());
    // The notice is printed after the run whatever status it returned, so a stop is always
    // reported once.
    if (stop.stop_requested()) {
        std::cerr << "已停止。\n";
    }
    signals.finish();
    return status;
}
