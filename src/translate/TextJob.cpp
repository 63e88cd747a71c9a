/*
 * Runs one text-page translation on the job's thread, cutting the source into segments that a
 * TranslationServerClient posts and appends while progress is reported.
 */
#include "translate/TextJob.h"

#include "translate/Segmentation.h"
#include "translate/TranslationServerClient.h"

namespace lindora {

void TextJob::run(std::u16string_view source, std::stop_token stop)
{
    // Opens the first paragraph; each later one gets its four blanks from the client's paragraph
    // end.
    m_sink.appendText("    ");
    // The mode at this moment decides the cutting; a later change reaches the
    // next run.
    const bool paragraphMode = m_settings.isParagraphMode();
    const std::string work = PrepareWorkText(source, paragraphMode);
    m_sink.setProgress(0);

    TranslationServerClient client(m_settings, m_sink, kBlockMessage, stop, m_port);
    // The client may report each failed request; this flag passes on only the first one of the
    // run.
    bool told = false;
    client.setUnreachable([this, &told] {
        if (!told && m_unreachable) {
            told = true;
            m_unreachable();
        }
    });
    CutSegments(
        work, paragraphMode, [this](int percent) { m_sink.setProgress(percent); },
        [&](std::string_view segment) {
            if (stop.stop_requested()) {
                return false;
            }
            client.handleSegment(segment);
            // False ends the cutting, so a stop during a request sends no further segment.
            return !stop.stop_requested();
        });
    if (stop.stop_requested()) {
        return;
    }
    m_sink.appendText(kCompletionLine);
    m_sink.jobFinished();
}

} // namespace lindora
