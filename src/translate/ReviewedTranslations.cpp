/*
 * Finds the output paragraphs the user edited and posts them, with their source paragraphs, to the
 * translation server's memory. ReviewKeys and OutputParagraphs each give one entry per paragraph
 * in the same order. ChangedParagraphs pairs them by position, and SendReviewedTranslations sends
 * the pairs one request at a time.
 */
#include "translate/ReviewedTranslations.h"

#include "support/Encoding.h"
#include "support/HttpRequest.h"
#include "support/Strings.h"
#include "translate/Segmentation.h"
#include "translate/TextJob.h"
#include "translate/TranslationServerClient.h"

namespace lindora {

std::vector<std::string> ReviewKeys(std::u16string_view source)
{
    std::vector<std::string> keys;
    const std::string work = PrepareWorkText(source, true);
    // Cut in paragraph mode regardless of the run's mode. The callback returns true, so every
    // segment is visited.
    CutSegments(work, true, {}, [&keys](std::string_view segment) {
        const std::optional<std::string> request = TranslationServerClient::ParagraphRequest(segment);
        if (request) {
            keys.push_back(PercentDecode(*request));
        } else if (!Trim(PercentDecode(segment)).empty()) {
            keys.emplace_back(); // a closing quotation mark: a paragraph, sent nowhere
        }
        return true;
    });
    return keys;
}

std::vector<std::string> OutputParagraphs(std::string_view output)
{
    const std::string_view completion = Trim(TextJob::kCompletionLine);
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    // The <= lets the text after the last line break be read; once end reaches the size, start
    // becomes size + 1 and the loop ends. Empty output yields one empty line, which is skipped.
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        std::string_view line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!Trim(line).empty() && Trim(line) != completion) {
            // Kept with its own blanks; only the CR is removed.
            paragraphs.emplace_back(line);
        }
        start = end + 1;
    }
    return paragraphs;
}

std::vector<ReviewedPair> ChangedParagraphs(const std::vector<std::string>& keys,
                                            const std::vector<std::string>& written,
                                            const std::vector<std::string>& current)
{
    std::vector<ReviewedPair> pairs;
    if (keys.size() != written.size() || written.size() != current.size()) {
        return pairs;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view target = Trim(current[i]);
        // Compared as written but stored trimmed, so a paragraph whose surrounding blanks alone
        // changed still yields a pair.
        if (current[i] != written[i] && !keys[i].empty() && !target.empty()) {
            pairs.push_back({keys[i], std::string(target), i});
        }
    }
    return pairs;
}

ReviewSendOutcome SendReviewedTranslations(const std::string& address, int port, const std::string& languageCode,
                                           const std::vector<ReviewedPair>& pairs, std::stop_token stop)
{
    ReviewSendOutcome outcome;
    outcome.stored.assign(pairs.size(), false);
    const std::string url = "http://" + address + ":" + std::to_string(port) + "/memory";
    const HttpResponse state = HttpRequest({.url = url, .method = HttpMethod::Get}, stop);
    outcome.memoryKept = state.statusCode == 200;
    if (!outcome.memoryKept) {
        // a server without a memory (or none at all) gets nothing
        outcome.failed = state.statusCode == 0 ? pairs.size() : 0;
        return outcome;
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (stop.stop_requested()) {
            // Pairs not yet sent count as failed, so sent plus failed still equals the pair count.
            // For example, with 5 pairs and a stop before the third, failed grows by 3.
            outcome.failed += pairs.size() - i;
            break;
        }
        const std::string body = "lan=" + UriComponentEncode(std::string_view(languageCode)) +
                                 "&source=" + UriComponentEncode(std::string_view(pairs[i].source)) +
                                 "&target=" + UriComponentEncode(std::string_view(pairs[i].target));
        const HttpResponse reply = HttpRequest({.url = url, .method = HttpMethod::Post, .body = body}, stop);
        outcome.stored[i] = reply.statusCode == 200;
        // Once the memory has answered, each pair adds to exactly one of sent and failed.
        ++(outcome.stored[i] ? outcome.sent : outcome.failed);
    }
    return outcome;
}

} // namespace lindora
