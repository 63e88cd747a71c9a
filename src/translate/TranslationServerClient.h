#pragma once

#include "core/JobSink.h"
#include "core/TranslationSettings.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lindora {

// The per-segment step of the text job and the batch jobs: decides whether a
// segment needs the translation server, posts it there, and appends the result
// to the job's output so that the output keeps the paragraph layout of the
// source (each paragraph opens with four blanks and ends with a line break).
//
// The server address and the language code are read from the settings at every
// request, so a change made while a job runs reaches its next segment. A stop
// requested on the token aborts the request in flight, and nothing is appended
// once it has been requested.
class TranslationServerClient final {
public:
    static constexpr const char* kReminderText =
        "***（提醒：网络或语种错误或该段内容过长，未进行翻译，请通过回车将此段落拆分后再进行翻译）***";
    // The configuration key translation.port overrides it.
    static constexpr int kDefaultPort = 10033;

    // blockMessage: shown in a message box when a fault ends a step, e.g.
    // "错误:翻译错误" for the text job.
    TranslationServerClient(TranslationSettings& settings, JobSink& sink, std::string blockMessage,
                            std::stop_token stop, int port = kDefaultPort);

    // Posts one percent-encoded segment as "text=<segment>&lan=<language code>" to
    // http://<server address>:<port>/langtext and returns the reply as UTF-8, or
    // the reminder text when the reply is empty (no answer, time-out, refused,
    // stopped) or contains "500 Internal Server Error".
    std::string translate(std::string_view segment);

    // The whole step for one segment, inside a guarded block.
    void handleSegment(std::string_view segment);

    // What handleSegment makes of a segment that ends a paragraph: the
    // percent-encoded text it sends (line breaks removed, a full stop added), or
    // nothing for a line it sends nowhere (an empty one, a closing quotation mark).
    static std::optional<std::string> ParagraphRequest(std::string_view segment);

    // Called, on the job's thread, each time a request finds no server to talk to
    // (refused, unreachable, no answer in time), so the program can say so.
    void setUnreachable(std::function<void()> unreachable) { m_unreachable = std::move(unreachable); }
    // Requests answered with a translation, and requests that got the reminder
    // text in place of one, so far: a batch job saves no result that holds
    // nothing but reminders.
    int translatedCount() const { return m_translated; }
    int failedCount() const { return m_failed; }

private:
    void append(std::string_view text);

    TranslationSettings& m_settings;
    JobSink& m_sink;
    std::string m_blockMessage;
    std::stop_token m_stop;
    int m_port;
    std::function<void()> m_unreachable;
    int m_translated = 0;
    int m_failed = 0;
};

} // namespace lindora
