#pragma once

#include "dictionary/TermFile.h"
#include "dictionary/TermStore.h"

#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>

namespace lindora {

// What lindora-terms is asked to do.
struct TermsToolOptions {
    enum class Command { Import, Export };
    Command command = Command::Import;
    std::string file;
    // Exactly one of the two: the SQLite file, or the dictionary service as HOST[:PORT].
    std::string database;
    std::string service;
    std::optional<TermFileFormat> format;
    // 语种 of rows whose file does not say (a glossary without language columns).
    std::string language = "英语";
    bool dryRun = false;
    int connectTimeoutSeconds = 5;
    int requestTimeoutSeconds = 60;
};

// The store the options name, opened (a missing database file is made for an import),
// or nothing with the reason in error.
std::unique_ptr<TermStore> OpenTermStore(const TermsToolOptions& options, std::string& error);

// Runs the command; what it did goes to out, failures to err. A stop (SIGINT) ends an
// import between batches and an export before its file replaces anything.
// Returns 0 when everything was done, 1 otherwise (2 for options that cannot work).
int RunTermsTool(const TermsToolOptions& options, std::ostream& out, std::ostream& err,
                 std::stop_token stop = {});

} // namespace lindora
