/*
 * Keeps one shared, immutable DocumentReader and the active document's text behind a mutex, so the
 * window thread can close or quit while a job thread reads. start and QuitApplication bump a
 * generation counter. OpenDocument reads outside the lock and stores its result only when the
 * generation is unchanged, so a result from before a quit or restart is dropped.
 */
#include "documents/DocumentReaderHandle.h"

namespace lindora {

DocumentReaderHandle::DocumentReaderHandle() : DocumentReaderHandle(DocumentReader::SystemConverters()) {}

DocumentReaderHandle::DocumentReaderHandle(DocumentReader::Converters converters)
    : m_converters(std::move(converters))
{}

bool DocumentReaderHandle::CreateApplication()
{
    return start(false);
}

bool DocumentReaderHandle::StartApplication()
{
    return start(true);
}

bool DocumentReaderHandle::canReadLegacyWord() const
{
    return DocumentReader(m_converters).canReadLegacyWord();
}

bool DocumentReaderHandle::start(bool withoutLegacyWord)
{
    // The reader is built and probed before the lock is taken, so probing the converters never
    // blocks another caller.
    auto reader = std::make_shared<const DocumentReader>(m_converters);
    const bool usable = reader->canReadLegacyWord();
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_activePath.clear();
    m_active = {};
    m_hasActive = false;
    // For CreateApplication (withoutLegacyWord false) with no legacy Word converter, m_reader
    // stays null: OpenDocument then does nothing and the text calls report the handle as not
    // started.
    m_reader = usable || withoutLegacyWord ? std::move(reader) : nullptr;
    return usable;
}

void DocumentReaderHandle::OpenDocument(const std::string& path, std::stop_token stop)
{
    std::shared_ptr<const DocumentReader> reader;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_reader)
            return;
        reader = m_reader;
        generation = m_generation;
    }
    // The reader is read through its own shared_ptr, so a quit that resets m_reader meanwhile
    // cannot destroy it mid-read.
    DocumentText text = reader->read(path, stop);
    std::lock_guard lock(m_mutex);
    // A quit (or a new start) while the document was read wins.
    if (generation != m_generation)
        return;
    m_activePath = path;
    m_active = std::move(text);
    m_hasActive = true;
}

DocumentText DocumentReaderHandle::CopyDocumentText() const
{
    std::lock_guard lock(m_mutex);
    if (!m_reader)
        return DocumentText::Failure("文档读取程序未启动");
    if (!m_hasActive)
        return DocumentText::Failure("没有打开的文档");
    return m_active;
}

DocumentText DocumentReaderHandle::TakeDocumentText()
{
    std::lock_guard lock(m_mutex);
    if (!m_reader)
        return DocumentText::Failure("文档读取程序未启动");
    if (!m_hasActive)
        return DocumentText::Failure("没有打开的文档");
    // m_hasActive stays true, so a second take returns an empty text with no reason rather than a
    // failure.
    DocumentText text = std::move(m_active);
    m_active = {};
    return text;
}

void DocumentReaderHandle::CloseDocument(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    // The path must match the active one exactly, as a string; any other path leaves the active
    // document in place.
    if (m_hasActive && m_activePath == path) {
        m_activePath.clear();
        m_active = {};
        m_hasActive = false;
    }
}

void DocumentReaderHandle::QuitApplication()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_reader.reset();
    m_activePath.clear();
    m_active = {};
    m_hasActive = false;
}

bool DocumentReaderHandle::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_reader != nullptr;
}

} // namespace lindora
