#pragma once

#include "dictionary/TermFile.h"
#include "dictionary/TermImport.h"
#include "dictionary/TermStore.h"

#include <stop_token>
#include <string>
#include <vector>

namespace lindora {

struct ExportOutcome {
    TermJobStatus status = TermJobStatus::Done;
    std::string error;
    std::size_t rows = 0;
};

// Writes the whole table, read from the store in slices in 编号 order, to path. The
// file is written beside the target and renamed over it only when complete: a stop
// or a failure leaves an older file as it was.
ExportOutcome ExportTermStore(TermStore& store, const std::string& path, TermFileFormat format,
                              const TermJobProgress& progress = {}, std::stop_token stop = {});

// Writes the given rows (the ones a list shows) to path, the same way.
ExportOutcome ExportTermRows(const std::vector<TermRow>& rows, const std::string& path, TermFileFormat format,
                             std::stop_token stop = {});

// "已导出 N 条到 PATH。", "导出已停止，文件没有改动。", "导出失败（…），文件没有改动。"
std::string ExportOutcomeMessage(const ExportOutcome& outcome, const std::string& path);

} // namespace lindora
