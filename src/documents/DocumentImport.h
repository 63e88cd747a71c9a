#pragma once

#include "documents/DocumentReaderHandle.h"
#include "documents/DocumentText.h"

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace lindora {

// The file types "导 入" offers, in the dialogs' "caption|patterns" form.
inline constexpr const char* kImportFilter =
    "Word文件|*.doc;*.docx|文本文件（*.txt）|*.txt|网页文件|*.htm;*.html";

// True when the chosen file is a legacy binary Word document (by its first
// bytes, whatever its name) and the reader has no converter for one: the only
// case in which an import needs a program outside ours.
bool ImportNeedsMissingConverter(const DocumentReaderHandle& reader, const std::string& path);

// The reading step of "导 入", for a thread of its own: starts the handle, reads
// the document, takes its text and quits. A stop ends a running converter at
// once. The text (UTF-8, CR LF), or an empty text and the reason.
DocumentText ReadImportedDocument(DocumentReaderHandle& reader, const std::string& path,
                                  std::stop_token stop);

// The content viewer's reading, for a thread of its own: under handleLock (one
// reading through the handle at a time) starts the handle as a reader of every
// kind (CreateApplication), reads the document, hands its text over and quits. A
// stop ends a running converter at once. nullopt when the handle cannot start (no
// converter for legacy Word files: the caller shows kNoOfficeMessage); an empty
// text without a reason when the stop came before the handle was free.
std::optional<DocumentText> ReadViewedDocument(DocumentReaderHandle& handle, std::mutex& handleLock,
                                               const std::string& path, std::stop_token stop);

} // namespace lindora
