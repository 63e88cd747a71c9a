#pragma once

#include "documents/DocumentReaderHandle.h"

namespace lindora {

// The document-reader handles that live for the whole run, one per user. The
// online page's import uses a handle of its own for the length of its handler.
struct DocumentReaderHandles {
    // Reading with the converters installed on this machine.
    DocumentReaderHandles() = default;
    // Reading with the given converters (tests stand in for slow or missing programs).
    explicit DocumentReaderHandles(const DocumentReader::Converters& converters)
        : textImport(converters), batch(converters), contentViewer(converters), fileSearch(converters)
    {}

    DocumentReaderHandle textImport;    // the text page's "导 入"
    DocumentReaderHandle batch;         // the preview, summary and full-export jobs
    DocumentReaderHandle contentViewer; // the search page's content viewer
    DocumentReaderHandle fileSearch;    // the file keyword search

    // Sent when the main window closes.
    void QuitAll()
    {
        textImport.QuitApplication();
        batch.QuitApplication();
        contentViewer.QuitApplication();
        fileSearch.QuitApplication();
    }
};

} // namespace lindora
