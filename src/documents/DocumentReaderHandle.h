#pragma once

#include "documents/DocumentReader.h"
#include "documents/DocumentText.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace lindora {

inline constexpr const char* kNoOfficeMessage = "您的电脑未安装wps或Office软件，请先安装后使用。";
inline constexpr const char* kNoOfficeOnlineMessage = "您的电脑未安装Office软件，请先安装后使用。";
inline constexpr const char* kNoOfficeTitle = "提示";

// One document-reader handle: the operations the pages use to read a document
// (create, open, copy the text, close, quit), realised over DocumentReader.
// "Copying" returns the text instead of putting it on the clipboard, so the
// user's clipboard is never touched. A handle may be used from the window
// thread and a job thread at once (the batch page's stop button closes and
// quits while its job reads); reading happens outside the lock, so such a call
// never waits for a slow conversion.
class DocumentReaderHandle final {
public:
    // Reads with the converters installed on this machine.
    DocumentReaderHandle();
    // Reads with the given converters (tests stand in for missing programs).
    explicit DocumentReaderHandle(DocumentReader::Converters converters);
    DocumentReaderHandle(const DocumentReaderHandle&) = delete;
    DocumentReaderHandle& operator=(const DocumentReaderHandle&) = delete;

    // Starts the handle afresh (open documents are forgotten). False, and the
    // handle stays unusable, when a reader the program needs is missing (no
    // converter for legacy Word files); the caller then shows kNoOfficeMessage
    // titled kNoOfficeTitle.
    bool CreateApplication();
    // Starts the handle whatever converters are installed: .docx, web pages and
    // text files need none. True when legacy Word files can be read as well.
    bool StartApplication();
    // True when some converter for legacy binary Word files is installed.
    bool canReadLegacyWord() const;

    // Reads the document, which becomes the active one. Does nothing on a
    // handle that is not started. A document that cannot be read still becomes
    // active, with an empty text and the reason.
    // A stop requested on the token ends an external converter at once.
    void OpenDocument(const std::string& path, std::stop_token stop = {});

    // The active document's whole text (UTF-8, CR LF). Empty text and a reason
    // when the handle is not started, no document is active, or the active one
    // could not be read: never an earlier document's text.
    DocumentText CopyDocumentText() const;
    // The same, handing the text over instead of copying it: a reader that closes
    // the document right after never holds a huge text twice. The document stays
    // active, with an empty text.
    DocumentText TakeDocumentText();

    // Forgets the document; when it was the active one, no document is active.
    void CloseDocument(const std::string& path);

    // Forgets every document and stops the handle.
    void QuitApplication();

    bool isRunning() const;

private:
    bool start(bool withoutLegacyWord);

    DocumentReader::Converters m_converters;
    mutable std::mutex m_mutex;
    std::shared_ptr<const DocumentReader> m_reader; // set while running
    std::uint64_t m_generation = 0;                 // bumped by create and quit
    std::string m_activePath;
    DocumentText m_active;
    bool m_hasActive = false;
};

} // namespace lindora
