#include "batch/DocumentPrefetcher.h"

#include "documents/LibreOfficeConverter.h"
#include "support/RegularFile.h"
#include "support/StopEither.h"

#include <algorithm>

namespace lindora {

namespace {

// Without groups, this many legacy Word files are converted before the job asks
// for them.
constexpr std::size_t kReadAheadOneByOne = 4;

// Only a regular file is opened to look at its first bytes; anything else (a
// FIFO would wait for a writer forever) is left to the reader, which reports it.
bool IsLegacyWord(const std::string& path)
{
    RegularFile file(path);
    if (!file.ok())
        return false;
    char head[8] = {};
    std::size_t got = 0;
    while (got < sizeof head) {
        const long long n = file.read(head + got, sizeof head - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return DocumentReader::DetectKind(path, std::string_view(head, got)) == DocumentKind::LegacyWord;
}

} // namespace

DocumentPrefetcher::DocumentPrefetcher(std::vector<std::string> paths,
                                       const DocumentReader::Converters& converters, Options options,
                                       std::stop_token stopRequest)
    : m_paths(std::move(paths)), m_options(options), m_stopRequest(std::move(stopRequest)),
      m_reader(std::make_shared<const DocumentReader>(converters))
{
    // The reader tries its converters in order: groups pay off only when
    // LibreOffice is the one that would read the files.
    for (const auto& converter : converters) {
        if (converter && converter->isAvailable() && converter->handles(ConvertedFormat::LegacyWord)) {
            m_group = std::dynamic_pointer_cast<LibreOfficeConverter>(converter);
            break;
        }
    }
    if (m_options.groupSize <= 1)
        m_group.reset();

    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        if (IsLegacyWord(m_paths[i]))
            m_legacy.push_back(i);
    }
    if (m_legacy.empty())
        return;
    m_thread = std::jthread([this](std::stop_token stop) {
        // The conversions end when the prefetcher goes and on "终止操作".
        const StopEither either(stop, m_stopRequest);
        convertAhead(either.token());
    });
}

DocumentPrefetcher::~DocumentPrefetcher() = default;

DocumentText DocumentPrefetcher::take(std::size_t index, std::stop_token stop)
{
    const auto it = std::lower_bound(m_legacy.begin(), m_legacy.end(), index);
    if (it == m_legacy.end() || *it != index)
        return m_reader->read(m_paths.at(index), stop);

    const auto legacyIndex = static_cast<std::size_t>(it - m_legacy.begin());
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, stop, [&] { return m_ready.contains(legacyIndex); });
    const auto ready = m_ready.find(legacyIndex);
    if (ready == m_ready.end())
        return DocumentText::Failure("已停止读取：" + m_paths[index]);
    DocumentText text = std::move(ready->second);
    // Files the job passed over are not kept either.
    m_ready.erase(m_ready.begin(), std::next(ready));
    m_taken = std::max(m_taken, legacyIndex + 1);
    m_changed.notify_all();
    return text;
}

bool DocumentPrefetcher::mayStart(std::size_t first, std::stop_token stop)
{
    const std::size_t ahead = m_group ? m_options.groupSize : kReadAheadOneByOne;
    std::unique_lock lock(m_mutex);
    // One group waits for the job while the next is converted.
    return m_changed.wait(lock, stop, [&] { return first <= m_taken + ahead; });
}

void DocumentPrefetcher::publish(std::size_t legacyIndex, DocumentText text)
{
    std::lock_guard lock(m_mutex);
    m_ready[legacyIndex] = std::move(text);
    m_changed.notify_all();
}

void DocumentPrefetcher::convertAhead(std::stop_token stop)
{
    std::size_t next = 0;
    while (next < m_legacy.size()) {
        if (!mayStart(next, stop))
            return;
        if (!m_group) {
            publish(next, m_reader->read(m_paths[m_legacy[next]], stop));
            ++next;
            continue;
        }
        const std::size_t end = std::min(next + m_options.groupSize, m_legacy.size());
        std::vector<std::string> group;
        for (std::size_t k = next; k < end; ++k)
            group.push_back(m_paths[m_legacy[k]]);
        std::vector<DocumentText> texts = m_group->convertGroup(group, ConvertedFormat::LegacyWord, stop);
        ++m_groupCalls;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            if (stop.stop_requested())
                return;
            // A file the group did not convert gets the reader's whole order
            // (LibreOffice on its own, then the converters after it); one it
            // did reads as the reader gives any legacy Word file's text.
            if (texts[k].ok())
                texts[k].text = LegacyWordText(texts[k].text);
            else
                texts[k] = m_reader->read(group[k], stop);
            publish(next + k, std::move(texts[k]));
        }
        next = end;
    }
}

} // namespace lindora
