#pragma once

#include "documents/OfficeAutomation.h"

namespace lindora {

// The word-processor handles that live for the whole run, one per user. The
// online page's import uses a handle of its own for the length of its handler.
struct OfficeHandles {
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
