/*
 * Wraps a DocumentReaderHandle's start, open, take-or-copy and quit sequence into blocking calls
 * for a worker thread, with a check of the file's first bytes beforehand.
 */
#include "documents/DocumentImport.h"

#include "documents/DocumentReader.h"

#include <fstream>

namespace lindora {

bool ImportNeedsMissingConverter(const DocumentReaderHandle& reader, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file that cannot be opened reads zero bytes, so the head is empty and DetectKind decides
    // by the extension alone.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return DocumentReader::DetectKind(path, head) == DocumentKind::LegacyWord && !reader.canReadLegacyWord();
}

DocumentText ReadImportedDocument(DocumentReaderHandle& reader, const std::string& path, std::stop_token stop)
{
    reader.StartApplication();
    reader.OpenDocument(path, stop);
    DocumentText document = reader.CopyDocumentText();
    reader.QuitApplication();
    return document;
}

std::optional<DocumentText> ReadViewedDocument(DocumentReaderHandle& handle, std::mutex& handleLock,
                                               const std::string& path, std::stop_token stop)
{
    std::lock_guard lock(handleLock);
    // The stop is checked only after the lock is taken; the empty text it returns has no reason,
    // so ok() reports it as success.
    if (stop.stop_requested()) {
        return DocumentText{};
    }
    if (!handle.CreateApplication()) {
        return std::nullopt;
    }
    handle.OpenDocument(path, stop);
    // Handed over, not copied: a huge text is never held twice.
    DocumentText text = handle.TakeDocumentText();
    handle.QuitApplication();
    return text;
}

} // namespace lindora
