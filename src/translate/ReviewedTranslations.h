#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The translator's corrections of the text job's output, which the program hands
// to the translation server's memory so that the next document gets them: the
// paragraphs of the output box that the user changed after the job wrote them,
// each with the source paragraph in the same position.

// A source paragraph (as the server reads it) and the translator's translation.
struct ReviewedPair {
    std::string source;
    std::string target;
    std::size_t paragraph = 0; // its position among the run's paragraphs

    bool operator==(const ReviewedPair&) const = default;
};

// For each paragraph a run writes for this source text, the text the server
// receives for it (UTF-8, as the server decodes it), or the empty text for a
// paragraph that is sent nowhere (a line of a closing quotation mark). Lines of
// blanks write no paragraph and have no entry. The paragraphs are cut as paragraph
// mode cuts them, whatever the run's mode: a sentence-mode run sends sentences, but
// a paragraph is reviewed whole and kept under the text paragraph mode (and the
// batch jobs) would send for it.
std::vector<std::string> ReviewKeys(std::u16string_view source);

// The paragraphs of output text: its lines (CR LF or LF), without the blank ones
// and the job's completion lines.
std::vector<std::string> OutputParagraphs(std::string_view output);

// The pairs whose paragraph the user changed: where current differs from what the
// job wrote, by position, for paragraphs that were sent to the server, with the
// paragraph's text trimmed. Nothing at all unless keys, written and current have
// the same number of paragraphs (a line added or joined moves every pair after it).
std::vector<ReviewedPair> ChangedParagraphs(const std::vector<std::string>& keys,
                                            const std::vector<std::string>& written,
                                            const std::vector<std::string>& current);

struct ReviewSendOutcome {
    bool memoryKept = false; // the server answered GET /memory with 200
    std::size_t sent = 0;    // pairs the server stored
    std::size_t failed = 0;  // pairs it did not (refused, or unreachable)
    // per pair, in order: whether it was stored
    std::vector<bool> stored;
};

// Sends the pairs to the translation server at http://address:port: first asks
// GET /memory whether it keeps a memory, and only then posts each pair to
// POST /memory (form fields lan, source, target). Stops between requests, and
// aborts the one in flight, when a stop is requested.
ReviewSendOutcome SendReviewedTranslations(const std::string& address, int port, const std::string& languageCode,
                                           const std::vector<ReviewedPair>& pairs, std::stop_token stop = {});

} // namespace lindora
