#pragma once

#include "dictionary/TermFile.h"
#include "dictionary/TermStore.h"

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

enum class TermJobStatus { Done, Stopped, Failed };

// What an import of a file would do, worked out before anything is written.
struct ImportPlan {
    TermJobStatus status = TermJobStatus::Done;
    std::string error; // why the plan failed

    // The rows to write, in file order, every field filled in.
    std::vector<ImportedTerm> rows;
    // Rows already in the table (same 单词, 语种 and 词义), and rows that repeat one
    // earlier in the file: both are left out.
    std::size_t existing = 0;
    std::size_t repeated = 0;
};

// The plan for the file's rows, the ones without a 语种 taking language; which rows
// are in the table already is asked of the store a few hundred words at a time.
ImportPlan PlanTermImport(const TermFileContent& content, std::string_view language, TermStore& store,
                          std::stop_token stop = {});

struct ImportOutcome {
    TermJobStatus status = TermJobStatus::Done;
    std::string error;
    std::size_t written = 0;   // rows of the batches the store took
    std::size_t remaining = 0; // rows not written because of a stop or a failure
    // Rows the store refused one by one (when it refused a batch, the batch is tried
    // again in halves, so one row it cannot take costs only itself).
    std::vector<TermFileProblem> refused;
};

// Called after each batch: rows handled so far (written or refused) of all.
using TermJobProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes the rows in batches of the store's size. A stop is honoured between batches,
// so what is written is always whole batches; a batch the store refuses is split in
// halves until the rows it refuses are found. A lost connection, or a batch of which
// the store takes nothing, ends the import as failed.
ImportOutcome RunTermImport(const std::vector<ImportedTerm>& rows, TermStore& store,
                            const TermJobProgress& progress = {}, std::stop_token stop = {});

// The preview's lines: "新词条 N 条", "已在词库中 N 条（跳过）", ... and the first
// few problems ("第 12 行：引号没有闭合").
std::vector<std::string> ImportPreviewLines(const TermFileContent& content, const ImportPlan& plan,
                                            std::size_t maxProblems = 5);
// "导入完成：已导入 N 条。", "导入已停止：已导入 N 条，M 条未导入。", "导入失败（…）：已导入 N 条。"
std::string ImportOutcomeMessage(const ImportOutcome& outcome);

} // namespace lindora
