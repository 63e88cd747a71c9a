/*
 * Writes terms to a file through AtomicFileWriter and TermFileWriter: ExportTermStore reads a
 * store slice by slice, ordered by 编号, and ExportTermRows writes rows it is given. Both call
 * commit only after writer.end(), so a stop or a failure returns before the file is committed.
 * ExportOutcomeMessage turns an outcome into the text shown to the user.
 */
#include "dictionary/TermExport.h"

#include "dictionary/TermFileSystem.h"
#include "dictionary/TermFileWriter.h"

#include <algorithm>

namespace lindora {

namespace {

ExportOutcome failed(std::string error, std::size_t rows = 0)
{
    return {TermJobStatus::Failed, std::move(error), rows};
}

ExportOutcome stopped(std::size_t rows)
{
    return {TermJobStatus::Stopped, {}, rows};
}

} // namespace

ExportOutcome ExportTermStore(TermStore& store, const std::string& path, TermFileFormat format,
                              const TermJobProgress& progress, std::stop_token stop)
{
    // The count is read before the file is opened, so a store that cannot answer fails first; it
    // also serves as the progress total.
    const std::optional<std::size_t> total = store.countTerms();
    if (!total) {
        return failed(store.lastError());
    }
    AtomicFileWriter file(path);
    if (!file.open()) {
        return failed(file.error());
    }
    TermFileWriter writer(format, [&file](std::string_view bytes) { file.write(bytes); });
    writer.begin();
    int after = 0;
    // At least one row per slice, so a store that reports 0 still moves forward.
    std::size_t slice = std::max<std::size_t>(store.readSliceRows(), 1);
    std::vector<TermRow> rows;
    while (true) {
        if (stop.stop_requested()) {
            return stopped(writer.rows());
        }
        rows.clear();
        // A failed read is retried with a quarter of the slice: 10000, 2500, 625, 156, 39, 9, 2,
        // 1; it gives up on a broken connection or once a single row fails.
        if (!store.readTerms(after, slice, rows)) {
            // a slice the service cannot send in one reply (very long values) is read
            // in smaller ones
            if (store.broken() || slice == 1) {
                return failed(store.lastError(), writer.rows());
            }
            slice = std::max<std::size_t>(slice / 4, 1);
            continue;
        }
        // An empty slice after the last 编号 ends the export.
        if (rows.empty()) {
            break;
        }
        for (const TermRow& row : rows) {
            // 编号 only grows; anything else would read the same rows again forever
            if (row.number <= after) {
                return failed("词库返回的编号顺序不对", writer.rows());
            }
            writer.write(row);
            // The next slice starts after the last 编号 written.
            after = row.number;
        }
        if (progress) {
            // The total is at least the rows written, so rows added after the count never show
            // more done than in total.
            progress(writer.rows(), std::max(*total, writer.rows()));
        }
    }
    writer.end();
    // A failed commit is reported with the number of rows already written.
    if (!file.commit()) {
        return failed(file.error(), writer.rows());
    }
    return {TermJobStatus::Done, {}, writer.rows()};
}

ExportOutcome ExportTermRows(const std::vector<TermRow>& rows, const std::string& path, TermFileFormat format,
                             std::stop_token stop)
{
    AtomicFileWriter file(path);
    if (!file.open()) {
        return failed(file.error());
    }
    TermFileWriter writer(format, [&file](std::string_view bytes) { file.write(bytes); });
    writer.begin();
    for (const TermRow& row : rows) {
        // The stop token is checked before each row.
        if (stop.stop_requested()) {
            return stopped(writer.rows());
        }
        writer.write(row);
    }
    writer.end();
    if (!file.commit()) {
        return failed(file.error(), writer.rows());
    }
    return {TermJobStatus::Done, {}, writer.rows()};
}

std::string ExportOutcomeMessage(const ExportOutcome& outcome, const std::string& path)
{
    switch (outcome.status) {
    case TermJobStatus::Done:
        return "已导出 " + std::to_string(outcome.rows) + " 条到 " + path + "。";
    case TermJobStatus::Stopped:
        return "导出已停止，文件没有改动。";
    case TermJobStatus::Failed:
        break;
    }
    // Failed, like any status without a case, falls out of the switch to this message.
    return "导出失败（" + outcome.error + "），文件没有改动。";
}

} // namespace lindora
