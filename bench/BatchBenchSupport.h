/*
 * Supports the batch benchmarks with a loopback HTTP server, generated input folders and two
 * process gauges. InstantServer binds a free port, starts listening on its own thread and waits
 * until it accepts, so port() can be handed to a client as soon as construction returns.
 * SmallDocumentFolders makes two temporary folders, fills the input one through MakeSmallDocuments
 * (which uses DocumentParagraphs, WriteFile and WriteDocx) and removes both on destruction.
 * ResidentKb and ThreadCpuMs are sampled before and after a run and subtracted by the caller.
 */
#pragma once
// Helpers of the batch benchmarks: a translation server that answers at once,
// generated small documents, the process's resident memory and a thread's CPU
// time.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace lindora::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A translation server that answers every request at once, on a free port.
class InstantServer {
public:
    InstantServer()
    {
        // The handler runs on the server's worker threads while port(), handlerNs() and requests()
        // are read from the benchmark thread, so both counters are atomics; the timed span covers
        // only set_content, not the socket work.
        m_server.Post("/langtext", [this](const httplib::Request&, httplib::Response& res) {
            const auto start = Clock::now();
            res.set_content("译文：服务器立即回答。", "text/plain; charset=utf-8");
            m_handlerNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            ++m_requests;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Blocks until the listen loop is running, so a request sent right after construction is
        // accepted.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~InstantServer()
    {
        // stop() makes listen_after_bind() return; without it the join below would wait forever.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    long long handlerNs() const { return m_handlerNs.load(); }
    long long requests() const { return m_requests.load(); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<long long> m_handlerNs{0};
    std::atomic<long long> m_requests{0};
};

inline std::string MakeTempDir(const char* name)
{
    // mkdtemp replaces the trailing XXXXXX in place, which works because pattern.data() is
    // writable.
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    // A folder that cannot be made ends the whole process instead of returning an empty path.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline const char* const kParagraphs[] = {
    "The translation workstation sends each paragraph to the server in turn.",
    "本段为中文内容，用来检验编码与切分。Mixed text with numbers 3.14 and signs & more.",
    "A third paragraph closes the document without a full stop"};

// The paragraphs of document number i: the same three in every document, or, with
// distinct, three that no other document has (for a server that remembers them).
inline std::vector<std::string> DocumentParagraphs(int i, bool distinct)
{
    std::vector<std::string> paragraphs;
    for (const char* p : kParagraphs)
        paragraphs.push_back(distinct ? "Document " + std::to_string(i) + ": " + p : std::string(p));
    return paragraphs;
}

inline void WriteDocx(const fs::path& path, const std::vector<std::string>& paragraphs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                      "<w:body>";
    for (const std::string& p : paragraphs) {
        std::string text = p;
        // Only '&' is escaped. Searching again from at + 1 skips the '&' just written, so "a & b"
        // becomes "a &amp; b" and not "a &amp;amp; b".
        for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
            text.replace(at, 1, "&amp;");
        xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
    }
    xml += "</w:body></w:document>";
    int error = 0;
    // ZIP_TRUNCATE discards any archive already at path.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::string types = "<?xml version=\"1.0\"?><Types "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    for (const auto& [name, content] :
         {std::pair<const char*, const std::string*>{"[Content_Types].xml", &types},
          std::pair<const char*, const std::string*>{"word/document.xml", &xml}}) {
        // With freep 0 libzip neither copies nor frees the buffer, and it reads it at zip_close,
        // so types and xml must outlive that call, which they do as locals of this function.
        zip_source_t* source = zip_source_buffer(archive, content->data(), content->size(), 0);
        zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
}

// count documents in dir, a third of each kind; returns the import list.
inline std::string MakeSmallDocuments(const std::string& dir, int count, bool distinct = false)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> paragraphs = DocumentParagraphs(i, distinct);
        std::string name = "doc" + std::to_string(i);
        // Kinds rotate by i % 3: 0 gives .txt, 1 gives .html and 2 gives .docx, so 1,000 documents
        // are 334, 333 and 333.
        switch (i % 3) {
        case 0: {
            name += ".txt";
            std::string text;
            for (const std::string& p : paragraphs)
                text += p + "\r\n";
            WriteFile(fs::path(dir) / name, text);
            break;
        }
        case 1: {
            name += ".html";
            std::string html = "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>";
            for (const std::string& p : paragraphs) {
                std::string text = p;
                for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
                    text.replace(at, 1, "&amp;");
                html += "<p>" + text + "</p>";
            }
            WriteFile(fs::path(dir) / name, html + "</body></html>");
            break;
        }
        default:
            name += ".docx";
            WriteDocx(fs::path(dir) / name, paragraphs);
        }
        // Names are joined by CRLF with no trailing separator, e.g.
        // "doc0.txt\r\ndoc1.html\r\ndoc2.docx" for count 3; count 0 gives an empty list.
        list += (list.empty() ? "" : "\r\n") + name;
    }
    return list;
}

// count small documents in a folder of their own, their import list, and a
// folder for the results; both folders go with the object.
struct SmallDocumentFolders {
    // Members initialise in declaration order (in, out, list), so in already names a made folder
    // when MakeSmallDocuments writes into it.
    explicit SmallDocumentFolders(int count, bool distinct = false)
        : in(MakeTempDir("lindora-bench-in")), out(MakeTempDir("lindora-bench-out")),
          list(MakeSmallDocuments(in, count, distinct))
    {}
    ~SmallDocumentFolders()
    {
        fs::remove_all(in);
        fs::remove_all(out);
    }
    // Copying is disabled so that two objects never remove the same folders.
    SmallDocumentFolders(const SmallDocumentFolders&) = delete;
    SmallDocumentFolders& operator=(const SmallDocumentFolders&) = delete;

    std::string in, out, list;
};

inline long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the file token by token and skips the rest of each non-matching line. The value is in
    // kB, and 0 is returned when no VmRSS line is found.
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

inline double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example, 2 s and 500,000,000 ns give 2000 + 500 = 2500.0 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace lindora::bench
