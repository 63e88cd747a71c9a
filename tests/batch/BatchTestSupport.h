#pragma once

#include "batch/BatchJob.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/TempDir.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace lindora::test {

// A BatchSink that keeps each box as the page would show it (clears applied),
// every text each box was ever given, the progress and the message boxes
// (answered Ok).
class RecordingBatchSink final : public BatchSink {
public:
    void appendText(std::string_view utf8) override { appendTo(BatchBox::Output, utf8); }
    void appendTo(BatchBox box, std::string_view utf8) override;
    void clear(BatchBox box) override;
    void setProgress(int percent) override;
    MessageAnswer showMessage(const Message& message) override;
    void jobFinished() override;

    std::string box(BatchBox box) const;
    // Everything the box was given, clears ignored.
    std::string given(BatchBox box) const;
    std::vector<int> progress() const;
    std::vector<Message> messages() const;
    int finishedCount() const;

private:
    mutable std::mutex m_mutex;
    std::array<std::string, 3> m_boxes;
    std::array<std::string, 3> m_given;
    std::vector<int> m_progress;
    std::vector<Message> m_messages;
    int m_finished = 0;
};

// The text field of a /langtext request, decoded.
std::string SentText(const std::string& body);
// Makes the server answer every /langtext request with "<" + the text it was
// sent + ">".
void AnswerWithEcho(RecordingHttpServer& server);

// The 8 bytes that open every legacy Word file (an OLE2 compound file).
inline constexpr std::string_view kOleMagic{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// Writes a stand-in for soffice into dir and returns its path. Called as the
// LibreOffice converter calls soffice, it gives every input file the .docx that
// FakeOfficeOutput prepared for the file's bytes after its first 8 (the key);
// a key holding "SLOW" makes it write its process id into dir/office.pid and
// wait 30 s first. Each call adds the number of
// its input files as one line to dir/office-calls.log.
std::string WriteFakeOffice(const TempDir& dir);
// Prepares the stand-in's .docx for a key: one paragraph, "converted " + key.
// Returns the bytes of a legacy Word file with that key.
std::string FakeOfficeOutput(const TempDir& dir, const std::string& key);
// The numbers of files of the calls so far.
std::vector<int> FakeOfficeCalls(const TempDir& dir);

} // namespace lindora::test
