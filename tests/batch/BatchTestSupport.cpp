/*
 * Support code for the batch tests. RecordingBatchSink keeps every report a batch job sends under
 * one mutex, so a worker thread can write while the test thread reads copies. SentText and
 * AnswerWithEcho echo the text of /langtext requests. WriteFakeOffice writes a shell script that
 * mimics soffice. The script only copies a .docx that already sits in dir/prepared, so
 * FakeOfficeOutput must prepare a key before a file with that key is converted. FakeOfficeCalls
 * reads back one input count per script call.
 */
#include "batch/BatchTestSupport.h"

#include "support/Encoding.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <zip.h>

namespace lindora::test {

void RecordingBatchSink::appendTo(BatchBox box, std::string_view utf8)
{
    std::lock_guard lock(m_mutex);
    // The enum value indexes both three-element arrays. m_given only grows, while m_boxes is the
    // part that clear() empties.
    m_boxes[static_cast<std::size_t>(box)] += utf8;
    m_given[static_cast<std::size_t>(box)] += utf8;
}

void RecordingBatchSink::clear(BatchBox box)
{
    std::lock_guard lock(m_mutex);
    // Only the visible text is dropped; m_given keeps it, so given() still returns everything ever
    // appended.
    m_boxes[static_cast<std::size_t>(box)].clear();
}

void RecordingBatchSink::setProgress(int percent)
{
    std::lock_guard lock(m_mutex);
    m_progress.push_back(percent);
}

MessageAnswer RecordingBatchSink::showMessage(const Message& message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
    // Every message is answered Ok, so code that waits on a choice always takes the Ok path.
    return MessageAnswer::Ok;
}

void RecordingBatchSink::jobFinished()
{
    std::lock_guard lock(m_mutex);
    ++m_finished;
}

std::string RecordingBatchSink::box(BatchBox box) const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it after the lock is released while the job goes on
    // writing.
    return m_boxes[static_cast<std::size_t>(box)];
}

std::string RecordingBatchSink::given(BatchBox box) const
{
    std::lock_guard lock(m_mutex);
    return m_given[static_cast<std::size_t>(box)];
}

std::vector<int> RecordingBatchSink::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

std::vector<Message> RecordingBatchSink::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int RecordingBatchSink::finishedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::string SentText(const std::string& body)
{
    // rfind from position 0 only tests for a prefix; a body that doesn't start with "text=" gives
    // an empty string.
    if (body.rfind("text=", 0) != 0)
        return {};
    const std::size_t end = body.find("&lan=");
    // Takes the text after the 5-character prefix, up to "&lan=" or to the end of the body. For
    // example, "text=ab&lan=zh" passes "ab" to PercentDecode.
    return PercentDecode(body.substr(5, end == std::string::npos ? std::string::npos : end - 5));
}

void AnswerWithEcho(RecordingHttpServer& server)
{
    server.on("/langtext", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<" + SentText(req.body) + ">", "text/plain; charset=utf-8");
    });
}

std::string WriteFakeOffice(const TempDir& dir)
{
    const std::string log = dir.file("office-calls.log");
    const std::string prepared = dir.file("prepared");
    // This is where the script looks for its outputs, as "$key.docx".
    std::filesystem::create_directories(prepared);
    // The script keeps the value of --outdir, skips --convert-to and its value, and drops other
    // flags; every other argument is an input. The key is the file from its ninth byte on (tail -c
    // +9). The pid goes to a temporary file first and is then moved, so a waiter never reads a
    // half-written pid. A key with no prepared .docx produces no output file.
    const std::string script = R"(#!/bin/sh
out=""
count=0
inputs=""
while [ $# -gt 0 ]; do
    case "$1" in
        --outdir) out="$2"; shift 2 ;;
        --convert-to) shift 2 ;;
        -*) shift ;;
        *) count=$((count + 1)); inputs="$inputs
$1"; shift ;;
    esac
done
echo "$count" >> ')" + log + R"('
echo "$inputs" | while IFS= read -r f; do
    [ -n "$f" ] || continue
    key=$(tail -c +9 "$f")
    case "$key" in *SLOW*) echo $$ > ')" +
                               dir.file("office.pid.tmp") + R"('; mv ')" + dir.file("office.pid.tmp") +
                               "' '" + dir.file("office.pid") + R"('; sleep 30 ;; esac
    name=$(basename "$f")
    from=")" + prepared + R"(/$key.docx"
    [ -f "$from" ] && cp "$from" "$out/${name%.*}.docx"
done
exit 0
)";
    const std::string path = dir.write("fake-soffice", script);
    // owner_all sets read, write and execute for the owner only, which lets the script be run
    // directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::string FakeOfficeOutput(const TempDir& dir, const std::string& key)
{
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        "<w:p><w:r><w:t>converted " +
        key + "</w:t></w:r></w:p></w:body></w:document>";
    const std::string types = "<?xml version=\"1.0\"?><Types "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const std::string path = dir.file("prepared/" + key + ".docx");
    std::filesystem::create_directories(dir.path() / "prepared");
    int error = 0;
    // ZIP_TRUNCATE rebuilds the archive when the same key is prepared again. If opening fails, no
    // .docx is written, but the bytes are still returned.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive != nullptr) {
        zip_file_add(archive, "[Content_Types].xml",
                     zip_source_buffer(archive, types.data(), types.size(), 0), ZIP_FL_OVERWRITE);
        zip_file_add(archive, "word/document.xml", zip_source_buffer(archive, xml.data(), xml.size(), 0),
                     ZIP_FL_OVERWRITE);
        zip_close(archive);
    }
    // The caller writes these bytes as a .doc file; the script drops the 8 magic bytes and uses
    // the rest as the key.
    return std::string(kOleMagic) + key;
}

std::vector<int> FakeOfficeCalls(const TempDir& dir)
{
    std::vector<int> calls;
    std::ifstream in(dir.file("office-calls.log"));
    // The log gets one integer per script call; a missing log gives an empty vector.
    for (int n; in >> n;)
        calls.push_back(n);
    return calls;
}

} // namespace lindora::test
