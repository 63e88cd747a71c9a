#include "translate/TranslationServerClient.h"

#include "support/Guarded.h"
#include "support/HttpRequest.h"
#include "support/Text.h"

#include <array>

namespace lindora {

namespace {

constexpr std::string_view kLineBreak = "%0D%0A";
// After a paragraph: the line break and the four blanks that open the next one.
constexpr std::string_view kParagraphEnd = "\r\n    ";

// Lines holding nothing but up to two blanks.
constexpr std::array<std::string_view, 3> kEmptyLines = {"%0D%0A", "%20%0D%0A", "%20%20%0D%0A"};
// Lines holding only a closing quotation mark (ASCII or ”), with at most one blank before it.
constexpr std::array<std::string_view, 4> kQuoteLines = {"%22%0D%0A", "%20%22%0D%0A", "%E2%80%9D%0D%0A",
                                                         "%20%E2%80%9D%0D%0A"};

bool isOneOf(std::string_view segment, const auto& list)
{
    for (const std::string_view entry : list) {
        if (segment == entry) {
            return true;
        }
    }
    return false;
}

void closeWithFullStop(std::string& text)
{
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
}

} // namespace

TranslationServerClient::TranslationServerClient(TranslationSettings& settings, JobSink& sink,
                                                 std::string blockMessage, std::stop_token stop, int port)
    : m_settings(settings), m_sink(sink), m_blockMessage(std::move(blockMessage)), m_stop(std::move(stop)),
      m_port(port)
{}

std::string TranslationServerClient::translate(std::string_view segment)
{
    HttpRequestArgs args;
    args.url = "http://" + m_settings.serverAddress() + ":" + std::to_string(m_port) + "/langtext";
    args.method = HttpMethod::Post;
    args.body = "text=";
    args.body += segment;
    args.body += "&lan=" + m_settings.languageCode();
    args.timeoutSeconds = 0; // 15 s for each phase
    HttpResponse response = HttpRequest(args, m_stop);
    if (response.statusCode == 0 && !m_stop.stop_requested() && m_unreachable) {
        m_unreachable();
    }

    // The reply is text: it ends at its first zero byte, and one that begins with
    // a zero byte is as empty as a missing one.
    std::string& body = response.body;
    if (const std::size_t zero = body.find('\0'); zero != std::string::npos) {
        body.resize(zero);
    }
    if (body.empty() || body.find("500 Internal Server Error") != std::string::npos) {
        ++m_failed;
        return kReminderText;
    }
    ++m_translated;
    // The output is Unicode, so every character of the reply is kept, also those
    // GBK has no form for; only bytes that are not UTF-8 at all become U+FFFD.
    return RepairUtf8(body);
}

void TranslationServerClient::append(std::string_view text)
{
    // a stopped job reports nothing more, whatever its request brought back
    if (!m_stop.stop_requested()) {
        m_sink.appendText(text);
    }
}

std::optional<std::string> TranslationServerClient::ParagraphRequest(std::string_view segment)
{
    if (isOneOf(segment, kEmptyLines) || isOneOf(segment, kQuoteLines)) {
        return std::nullopt;
    }
    // blanks before the line break stay
    std::string sent(segment);
    std::string::size_type at;
    while ((at = sent.find(kLineBreak)) != std::string::npos) {
        sent.erase(at, kLineBreak.size());
    }
    closeWithFullStop(sent);
    return sent;
}

void TranslationServerClient::handleSegment(std::string_view segment)
{
    guarded(
        [&] {
            if (isOneOf(segment, kEmptyLines)) {
                append(kParagraphEnd);
                return;
            }
            if (isOneOf(segment, kQuoteLines)) {
                append("\"\r\n    ");
                return;
            }
            if (segment.find(kLineBreak) == std::string_view::npos) {
                // a sentence inside a paragraph: the next one follows on the same line
                std::string sent(segment);
                closeWithFullStop(sent);
                append(translate(sent));
                return;
            }
            std::string reply = translate(*ParagraphRequest(segment));
            reply += kParagraphEnd;
            append(reply);
        },
        [&] {
            Message message;
            message.text = m_blockMessage;
            message.buttons = MessageButtons::Ok;
            m_sink.showMessage(message);
        });
}

} // namespace lindora
