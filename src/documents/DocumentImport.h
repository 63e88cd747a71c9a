#pragma once

#include "core/Dialogs.h"
#include "documents/OfficeAutomation.h"

#include <optional>
#include <string>

namespace lindora {

// The "导 入" step of the text and online pages: starts the reader, lets the user
// pick a Word, text or web file, reads it and quits the reader. The document's
// text (UTF-8, CR LF), or nothing when the reader cannot start (the user is
// shown noOfficeMessage titled "提示"), the user cancels, or the document cannot
// be read (the user is shown why).
std::optional<std::string> ImportDocumentText(OfficeAutomation& reader, Dialogs& dialogs,
                                              const char* noOfficeMessage);

} // namespace lindora
