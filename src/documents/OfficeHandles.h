#pragma once

#include "documents/OfficeAutomation.h"

namespace lindora {

// The word-processor handles that live for the whole run, one per user. The
// online page's import uses a handle of its own for the length of its handler.
struct OfficeHandles {
    // Reading with the converters installed on this machine.
    OfficeHandles() = default;
    // Reading with the given converters (tests stand in for slow or missing programs).
    explicit OfficeHandles(const DocumentReader::Converters& converters)
        : textImport(converters), batch(converters), contentViewer(converters), fileSearch(converters)
    {}

    OfficeAutomation textImport;    // the text page's "导 入"
    OfficeAutomation batch;         // the preview, summary and full-export jobs
    OfficeAutomation contentViewer; // the search page's content viewer
    OfficeAutomation fileSearch;    // the file keyword search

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
