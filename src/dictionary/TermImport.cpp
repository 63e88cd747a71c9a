/*
 * Plans and carries out the import of term rows into a TermStore. PlanTermImport fills in the
 * default 语种, drops rows with NUL bytes and repeated rows, and asks the store in batches which of
 * the other rows it already holds, keeping only the new ones in file order. RunTermImport writes
 * those rows in batches of the store's size through Writer. Writer splits a refused batch in
 * halves to find the rows the store cannot take, and ends on a broken store, a stop or a batch of
 * which nothing is taken. The last two functions turn a plan and an outcome into Chinese text for
 * the user.
 */
#include "dictionary/TermImport.h"

#include "support/Strings.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace lindora {

namespace {

// Of a batch the store refuses, this many rows refused one by one with none taken
// means it takes nothing at all: the import ends instead of trying every row.
constexpr std::size_t kRefusalsBeforeGivingUp = 20;

bool hasZeroByte(const TermFields& f)
{
    for (const std::string* value : {&f.word, &f.meaning, &f.language, &f.category, &f.region}) {
        if (value->find('\0') != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Asks the store which of the words' rows exist, halving a request it does not answer
// (a reply over the service's size cap) down to single words.
bool findRange(TermStore& store, const std::vector<std::string>& words, std::size_t begin, std::size_t end,
               std::unordered_set<std::string>& existing, std::stop_token stop)
{
    // Each call checks the stop first, so a stop ends the lookup between requests, even in the
    // middle of a split.
    if (stop.stop_requested()) {
        return false;
    }
    const std::vector<std::string> chunk(words.begin() + static_cast<std::ptrdiff_t>(begin),
                                         words.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<TermFields> found;
    if (store.findTerms(chunk, found)) {
        for (const TermFields& fields : found) {
            existing.insert(TermEntryKey(fields));
        }
        return true;
    }
    // A broken store, or a single word the store still does not answer, ends the lookup as failed;
    // any other range is halved. For example, 300 unanswered words become 150 and 150, then 75 and
    // 75, down to single words, but only along the halves that still go unanswered.
    if (store.broken() || end - begin == 1) {
        return false;
    }
    const std::size_t mid = begin + (end - begin) / 2;
    return findRange(store, words, begin, mid, existing, stop) &&
           findRange(store, words, mid, end, existing, stop);
}

class Writer final {
public:
    Writer(const std::vector<ImportedTerm>& rows, TermStore& store, std::stop_token stop)
        : m_rows(rows), m_store(store), m_stop(stop)
    {}

    // Writes rows [begin, end) as one batch; when the store refuses it, the halves.
    // Returns false when the import must end (connection lost, nothing taken, stop).
    bool write(std::size_t begin, std::size_t end, bool whole)
    {
        // The top-level call for a batch goes ahead even after a stop is requested. Only the
        // halves of a refused batch check for one, so a stop during splitting ends the import with
        // the rest of that batch unwritten.
        if (!whole && m_stop.stop_requested()) {
            return false;
        }
        std::vector<TermFields> batch;
        batch.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            batch.push_back(m_rows[i].fields);
        }
        if (m_store.writeTerms(batch)) {
            // Both counts grow by the rows taken: m_written for the whole import, and
            // m_takenInBatch for the give-up rule of the current top-level batch.
            m_written += end - begin;
            m_takenInBatch += end - begin;
            return true;
        }
        // A broken store is told apart from a refusal: it fails at once with the store's error and
        // is not split.
        if (m_store.broken()) {
            m_error = m_store.lastError();
            return false;
        }
        if (end - begin == 1) {
            m_refused.push_back({m_rows[begin].line, "词库服务拒绝了这一条：" + m_rows[begin].fields.word});
            // For example, a batch of 100 that the store refuses row by row ends at its 20th
            // single refusal when nothing has been taken. If any half of the batch was taken,
            // refusals are still recorded and splitting goes on to the batch's end.
            if (++m_refusedInBatch >= kRefusalsBeforeGivingUp && m_takenInBatch == 0) {
                m_error = m_store.lastError();
                return false;
            }
            return true;
        }
        const std::size_t mid = begin + (end - begin) / 2;
        return write(begin, mid, false) && write(mid, end, false);
    }

    // Called before each top-level batch, so the give-up rule counts refusals and rows taken
    // within one batch only.
    void startBatch()
    {
        m_refusedInBatch = 0;
        m_takenInBatch = 0;
    }

    std::size_t written() const { return m_written; }
    std::vector<TermFileProblem>& refused() { return m_refused; }
    const std::string& error() const { return m_error; }

private:
    const std::vector<ImportedTerm>& m_rows;
    TermStore& m_store;
    std::stop_token m_stop;
    std::size_t m_written = 0;
    std::size_t m_refusedInBatch = 0;
    std::size_t m_takenInBatch = 0;
    std::vector<TermFileProblem> m_refused;
    std::string m_error;
};

std::string count(std::size_t n)
{
    return std::to_string(n);
}

} // namespace

ImportPlan PlanTermImport(const TermFileContent& content, std::string_view language, TermStore& store,
                          std::stop_token stop)
{
    ImportPlan plan;
    std::vector<ImportedTerm> candidates;
    candidates.reserve(content.terms.size());
    std::unordered_set<std::string> seen;
    // one spelling of each 单词 (the service compares them without ASCII case)
    std::unordered_map<std::string, std::size_t> wordIndex;
    std::vector<std::string> words;
    for (const ImportedTerm& term : content.terms) {
        ImportedTerm row = term;
        if (row.fields.language.empty()) {
            row.fields.language = language;
        }
        if (hasZeroByte(row.fields)) {
            continue; // the readers never make such rows; nothing sends them
        }
        // The first row with a given TermEntryKey is kept; later rows with the same key are only
        // counted.
        if (!seen.insert(TermEntryKey(row.fields)).second) {
            ++plan.repeated;
            continue;
        }
        if (wordIndex.emplace(LowerAscii(row.fields.word), words.size()).second) {
            words.push_back(row.fields.word);
        }
        candidates.push_back(std::move(row));
    }
    std::unordered_set<std::string> existing;
    // A store that reports zero as its batch size is asked one word at a time, which keeps the
    // loop from stepping by zero forever.
    const std::size_t step = std::max<std::size_t>(store.findBatchWords(), 1);
    for (std::size_t begin = 0; begin < words.size(); begin += step) {
        if (!findRange(store, words, begin, std::min(words.size(), begin + step), existing, stop)) {
            // A failed lookup returns at once with no rows, so a plan that could not be checked
            // writes nothing. Stopped is chosen only when a stop was requested.
            plan.status = stop.stop_requested() ? TermJobStatus::Stopped : TermJobStatus::Failed;
            plan.error = store.lastError();
            return plan;
        }
    }
    for (ImportedTerm& row : candidates) {
        // Stored rows are matched by the same TermEntryKey that removed the repeats.
        if (existing.count(TermEntryKey(row.fields))) {
            ++plan.existing;
        } else {
            plan.rows.push_back(std::move(row));
        }
    }
    return plan;
}

ImportOutcome RunTermImport(const std::vector<ImportedTerm>& rows, TermStore& store,
                            const TermJobProgress& progress, std::stop_token stop)
{
    ImportOutcome outcome;
    Writer writer(rows, store, stop);
    const std::size_t step = std::max<std::size_t>(store.writeBatchRows(), 1);
    for (std::size_t begin = 0; begin < rows.size(); begin += step) {
        if (stop.stop_requested()) {
            outcome.status = TermJobStatus::Stopped;
            break;
        }
        writer.startBatch();
        const bool going = writer.write(begin, std::min(rows.size(), begin + step), true);
        if (progress) {
            // Refused rows count as handled, so progress reaches the total even when some rows are
            // refused.
            progress(writer.written() + writer.refused().size(), rows.size());
        }
        if (!going) {
            // A stop with no store error counts as Stopped; a stop that comes together with a
            // give-up or a broken store counts as Failed.
            outcome.status = stop.stop_requested() && writer.error().empty() ? TermJobStatus::Stopped
                                                                             : TermJobStatus::Failed;
            outcome.error = writer.error();
            break;
        }
    }
    outcome.written = writer.written();
    outcome.refused = std::move(writer.refused());
    // The rows neither written nor refused: for example, 1000 rows with 400 written and 3 refused
    // leave 597.
    outcome.remaining = rows.size() - outcome.written - outcome.refused.size();
    return outcome;
}

std::vector<std::string> ImportPreviewLines(const TermFileContent& content, const ImportPlan& plan,
                                            std::size_t maxProblems)
{
    std::vector<std::string> lines;
    lines.push_back("新词条 " + count(plan.rows.size()) + " 条");
    lines.push_back("已在词库中 " + count(plan.existing) + " 条（单词、语种和词义都相同，跳过）");
    if (plan.repeated > 0) {
        lines.push_back("文件中重复 " + count(plan.repeated) + " 条（跳过）");
    }
    if (content.withoutChinese > 0) {
        lines.push_back("无中文术语 " + count(content.withoutChinese) + " 条");
    }
    if (content.withoutForeign > 0) {
        lines.push_back("只有中文术语 " + count(content.withoutForeign) + " 条");
    }
    if (content.otherLanguageTerms > 0) {
        lines.push_back("词库不收的语种的术语 " + count(content.otherLanguageTerms) + " 个");
    }
    // The count of unreadable places is always shown, even when it is zero. At most maxProblems of
    // them follow, with "……" when problemCount is larger.
    lines.push_back("无法读取 " + count(content.problemCount) + " 处");
    for (std::size_t i = 0; i < content.problems.size() && i < maxProblems; ++i) {
        lines.push_back("    " + TermFileProblemText(content.problems[i]));
    }
    if (content.problemCount > maxProblems) {
        lines.push_back("    ……");
    }
    if (content.terms.empty() && content.withoutChinese > 0) {
        lines.push_back("文件中没有中文术语，没有可以导入的词条。");
    }
    return lines;
}

std::string ImportOutcomeMessage(const ImportOutcome& outcome)
{
    std::string text;
    switch (outcome.status) {
    case TermJobStatus::Done:
        text = "导入完成：已导入 " + count(outcome.written) + " 条。";
        break;
    case TermJobStatus::Stopped:
        text = "导入已停止：已导入 " + count(outcome.written) + " 条，" + count(outcome.remaining) +
               " 条未导入。";
        break;
    case TermJobStatus::Failed:
        text = "导入失败（" + (outcome.error.empty() ? std::string("词库服务拒绝写入") : outcome.error) +
               "）：已导入 " + count(outcome.written) + " 条，" + count(outcome.remaining) + " 条未导入。";
        break;
    }
    if (!outcome.refused.empty()) {
        text += "\n词库服务拒绝了 " + count(outcome.refused.size()) + " 条：";
        // At most five refused rows are listed, followed by "……" when there are more.
        for (std::size_t i = 0; i < outcome.refused.size() && i < 5; ++i) {
            text += "\n" + TermFileProblemText(outcome.refused[i]);
        }
        if (outcome.refused.size() > 5) {
            text += "\n……";
        }
    }
    return text;
}

} // namespace lindora
