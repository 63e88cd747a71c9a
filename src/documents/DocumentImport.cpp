#include "documents/DocumentImport.h"

namespace lindora {

std::optional<std::string> ImportDocumentText(OfficeAutomation& reader, Dialogs& dialogs,
                                              const char* noOfficeMessage)
{
    if (!reader.CreateApplication()) {
        dialogs.showMessage(Message{noOfficeMessage, kNoOfficeTitle, MessageButtons::Ok});
        return std::nullopt;
    }
    const std::optional<std::string> path =
        dialogs.openFile("打开", "Word文件|*.doc;*.docx|文本文件（*.txt）|*.txt|网页文件|*.htm;*.html");
    if (!path) {
        reader.QuitApplication();
        return std::nullopt;
    }
    reader.OpenDocument(*path);
    DocumentText document = reader.CopyDocumentText();
    reader.QuitApplication();
    if (!document.ok()) {
        // An unreadable document adds nothing; the user learns why.
        dialogs.showMessage(Message{document.reason, "", MessageButtons::Ok});
        return std::nullopt;
    }
    return std::move(document.text);
}

} // namespace lindora
