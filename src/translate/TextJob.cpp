#include "translate/TextJob.h"

#include "translate/Segmentation.h"
#include "translate/TranslationServerClient.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace lindora {

void TextJob::run(std::u16string_view source, std::stop_token stop)
{
    m_sink.appendText("    ");
    // The mode at this moment decides the cutting; a later change reaches the
    // next run.
    const bool paragraphMode = m_settings.isParagraphMode();
    const std::string work = PrepareWorkText(source, paragraphMode);
    m_sink.setProgress(0);

    TranslationServerClient client(m_settings, m_sink, kBlockMessage, stop, m_port);
    CutSegments(
        work, paragraphMode, [this](int percent) { m_sink.setProgress(percent); },
        [&](std::string_view segment) {
            if (stop.stop_requested()) {
                return false;
            }
            client.handleSegment(segment);
            return !stop.stop_requested();
        });
    if (stop.stop_requested()) {
        return;
    }
    m_sink.appendText(kCompletionLine);
    m_sink.jobFinished();
}

bool LooksNonEnglish(std::u16string_view source)
{
    constexpr int kWindowBytes = 200;
    int bytes = 0;
    for (std::size_t i = 0; i < source.size() && bytes < kWindowBytes; ++i) {
        char32_t c = source[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            return true; // a character outside the BMP
        }
        if (c < 0x80) {
            bytes += 1;
            if (c == 0x7F) {
                return true;
            }
            continue;
        }
        bytes += 2;
        // Full-width forms and the ideographic space read as their ASCII twins.
        if (c >= 0xFF01 && c <= 0xFF5E) {
            c = c - 0xFF01 + 0x21;
        } else if (c == 0x3000) {
            c = 0x20;
        }
        if (c > 126) {
            return true;
        }
    }
    return false;
}

namespace {

void listFolder(const std::filesystem::path& folder, std::string& out)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::vector<fs::path> folders;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return;
    }
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code statError;
        if (entry.is_directory(statError)) {
            if (!entry.is_symlink(statError)) {
                folders.push_back(entry.path());
            }
        } else if (!statError) {
            const std::u8string name = entry.path().filename().u8string();
            files.emplace_back(name.begin(), name.end());
        }
    }
    // A folder that fails half-way keeps what was read before the failure.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : files) {
        const std::size_t dot = name.rfind('.');
        out.append(name, 0, dot == std::string::npos ? name.size() : dot);
        out.append(".\r\n");
    }
    for (const fs::path& sub : folders) {
        listFolder(sub, out);
    }
}

} // namespace

std::string ListFolderForTranslation(const std::filesystem::path& folder)
{
    std::string out;
    listFolder(folder, out);
    return out;
}

} // namespace lindora
