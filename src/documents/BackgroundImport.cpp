/*
 * Chooses the file on the UI thread and refuses a legacy Word file when no converter is installed.
 * It then reads the file on m_job's thread and posts the result to m_page's event loop. There the
 * button is enabled again and the text is inserted or the reason shown. m_button is a QPointer, so
 * a button deleted in the meantime is skipped.
 */
#include "documents/BackgroundImport.h"

#include "documents/DocumentImport.h"
#include "ui/LineBreaks.h"

#include <QMetaObject>

namespace lindora {

BackgroundImport::BackgroundImport(QWidget* page, Dialogs& dialogs, const char* noConverterMessage)
    : m_page(page), m_dialogs(dialogs), m_noConverterMessage(noConverterMessage)
{}

void BackgroundImport::start(DocumentReaderHandle& reader, Insert insert)
{
    // Only one import runs at a time; a second click is ignored rather than queued.
    if (m_job.isRunning()) {
        return;
    }
    const std::optional<std::string> path = m_dialogs.openFile("打开", kImportFilter);
    if (!path) {
        return;
    }
    if (ImportNeedsMissingConverter(reader, *path)) {
        m_dialogs.showMessage(Message{m_noConverterMessage, kNoOfficeTitle, MessageButtons::Ok});
        return;
    }
    if (m_button) {
        m_button->setEnabled(false);
    }
    // reader is captured by reference, which is why it must outlive this object.
    m_job.start([this, &reader, path = *path, insert = std::move(insert)](std::stop_token stop) {
        DocumentText document = ReadImportedDocument(reader, path, stop);
        // Delivered on the UI thread; a page that is gone receives nothing.
        QMetaObject::invokeMethod(
            m_page,
            [this, stop, insert, document = std::move(document)] {
                // Once a stop has been requested, the delivery does nothing, not even enabling the
                // button again.
                if (stop.stop_requested()) {
                    return;
                }
                if (m_button) {
                    m_button->setEnabled(true);
                }
                if (!document.ok()) {
                    // An unreadable document adds nothing; the user learns why.
                    m_dialogs.showMessage(Message{document.reason, "", MessageButtons::Ok});
                    return;
                }
                // The page receives box text with "\n" line breaks, not the document's CR LF.
                insert(ToBoxText(document.text));
            },
            Qt::QueuedConnection);
    });
}

} // namespace lindora
