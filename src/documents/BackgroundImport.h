#pragma once

#include "core/Dialogs.h"
#include "core/WorkerJob.h"
#include "documents/DocumentReaderHandle.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace lindora {

// "导 入" of the text and online pages. The file is chosen on the UI thread and
// read on a thread of its own, since a legacy Word file goes through an external
// converter that may take seconds; the window stays usable meanwhile and the
// text is handed to the page when it arrives. One import at a time: the page's
// import button is disabled while one runs. Only a legacy Word file needs a
// converter, so only that file is refused when none is installed.
class BackgroundImport final {
public:
    // Box text ("\n" line breaks), inserted where the caret is when it arrives.
    using Insert = std::function<void(const QString& text)>;

    // noConverterMessage is shown titled kNoOfficeTitle when a legacy Word file
    // is chosen and no converter for one is installed.
    BackgroundImport(QWidget* page, Dialogs& dialogs, const char* noConverterMessage);
    BackgroundImport(const BackgroundImport&) = delete;
    BackgroundImport& operator=(const BackgroundImport&) = delete;

    void setButton(QAbstractButton* button) { m_button = button; }

    // The handler: asks for the file and starts reading it through reader, which
    // must outlive this object. Does nothing while an import runs.
    void start(DocumentReaderHandle& reader, Insert insert);
    bool isRunning() const { return m_job.isRunning(); }
    // Waits until the current read has ended (tests); its text still arrives
    // through the event loop.
    void wait() { m_job.wait(); }

private:
    QWidget* m_page;
    Dialogs& m_dialogs;
    const char* m_noConverterMessage;
    QPointer<QAbstractButton> m_button;
    // Last member: stops a running read (its converter is ended) and joins it
    // while the page is still whole.
    WorkerJob m_job;
};

} // namespace lindora
