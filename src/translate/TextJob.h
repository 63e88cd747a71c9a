#pragma once

#include "core/JobSink.h"
#include "core/TranslationSettings.h"

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lindora {

// One run of the text page's translation: the source text is cut into segments
// and each goes to the translation server; the output box gets each block as four
// blanks, the translated paragraphs and the completion line. A stopped run
// returns at once, without the completion line and without jobFinished (the stop
// handler re-enables the buttons itself).
class TextJob final {
public:
    static constexpr const char* kCompletionLine =
        "\r\n***翻译完成（如显示错误请检查语种或网络设置）***\r\n\r\n";
    static constexpr const char* kBlockMessage = "错误:翻译错误";

    // port: the translation server's port (10033 unless configured otherwise).
    // unreachable: called once in a run, on its thread, when a request found no server.
    TextJob(TranslationSettings& settings, JobSink& sink, int port, std::function<void()> unreachable = {})
        : m_settings(settings), m_sink(sink), m_port(port), m_unreachable(std::move(unreachable))
    {}

    // source: the text of the source box, line breaks "\r\n".
    void run(std::u16string_view source, std::stop_token stop);

private:
    TranslationSettings& m_settings;
    JobSink& m_sink;
    int m_port;
    std::function<void()> m_unreachable;
};

} // namespace lindora
