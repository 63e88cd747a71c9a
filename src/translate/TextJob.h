#pragma once

#include "core/JobSink.h"
#include "core/TranslationSettings.h"

#include <filesystem>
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
    TextJob(TranslationSettings& settings, JobSink& sink, int port)
        : m_settings(settings), m_sink(sink), m_port(port)
    {}

    // source: the text of the source box, line breaks "\r\n".
    void run(std::u16string_view source, std::stop_token stop);

private:
    TranslationSettings& m_settings;
    JobSink& m_sink;
    int m_port;
};

// The language warning's test: true when, among the characters of the first 200
// bytes of the text in its GBK form (a character cut at the end still counts),
// one is not ASCII 0..126 once full-width forms are read as their half-width
// letters, digits and signs. Characters that GBK cannot hold count as non-English
// too (two bytes each).
bool LooksNonEnglish(std::u16string_view source);

// The "目 录" listing of folder: the files of the folder, then those of each
// subfolder, depth first. Within a folder the files come in name order (the order
// of a directory listing is not defined here), then the subfolders in name order.
// Each name is written without its extension and closed by ".\r\n", so that it
// becomes one paragraph. Links to folders are not followed (a loop would never
// end); folders that cannot be read are skipped.
std::string ListFolderForTranslation(const std::filesystem::path& folder);

} // namespace lindora
