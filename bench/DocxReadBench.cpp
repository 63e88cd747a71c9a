// Reads generated .docx files of about 10 KB, 1 MB and 20 MB of text through
// DocumentReader (unzip, XML parse, text assembly, line-break normalisation)
// and reports the document text produced per second. Goal: at least 50 MB/s.

#include "DocxWriter.h"
#include "documents/DocumentReader.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One paragraph of mixed text, as a translator's documents hold it.
const std::string kSentence =
    "本工作站把文档逐段送往翻译服务器，The quick brown fox jumps over the lazy dog. "
    "译文按原来的段落排列，便于校对。";

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// document.xml with paragraphs of formatted runs, a tab and a line break now
// and then, and a small table every 50 paragraphs, until the text reaches
// `textBytes`.
std::string DocumentXml(std::size_t textBytes)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                      "<w:body>";
    const std::string run =
        "<w:r><w:rPr><w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"SimSun\"/><w:sz w:val=\"21\"/>"
        "</w:rPr><w:t xml:space=\"preserve\">" +
        Escape(kSentence) + "</w:t></w:r>";
    // Varied characters keep the archive about as compressible as real prose.
    std::uint32_t seed = 12345;
    auto randomHan = [&seed] {
        seed = seed * 1103515245u + 12345u;
        std::string ch;
        const std::uint32_t cp = 0x4E00 + (seed >> 8) % 0x5000;
        ch.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        ch.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        ch.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        return ch;
    };
    std::size_t text = 0;
    for (int i = 0; text < textBytes; ++i) {
        if (i % 50 == 49) {
            xml += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr>"
                   "<w:tc><w:p><w:r><w:t>名称</w:t></w:r></w:p></w:tc>"
                   "<w:tc><w:p><w:r><w:t>Value</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
            text += 14;
            continue;
        }
        xml += "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>";
        xml += run;
        text += kSentence.size() + 2;
        std::string varied;
        for (int k = 0; k < 24; ++k)
            varied += randomHan();
        xml += "<w:r><w:t>" + varied + "</w:t></w:r>";
        text += varied.size();
        if (i % 7 == 0) {
            xml += "<w:r><w:tab/><w:t>制表</w:t><w:br/><w:t>换行</w:t></w:r>";
            text += 1 + 6 + 2 + 6;
        }
        xml += "</w:p>";
    }
    xml += "<w:sectPr/></w:body></w:document>";
    return xml;
}

void WriteDocx(const std::string& path, std::size_t textBytes)
{
    lindora::bench::WriteDocxArchive(path, DocumentXml(textBytes));
}

// The generated files live in one temporary folder for the program's run.
class Documents final {
public:
    Documents()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lindora-docxbench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_dir = pattern;
    }
    ~Documents()
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const std::string& pathFor(std::size_t textBytes)
    {
        auto it = m_paths.find(textBytes);
        if (it == m_paths.end()) {
            const std::string path = m_dir + "/text-" + std::to_string(textBytes) + ".docx";
            WriteDocx(path, textBytes);
            it = m_paths.emplace(textBytes, path).first;
        }
        return it->second;
    }

private:
    std::string m_dir;
    std::map<std::size_t, std::string> m_paths;
};

Documents& Files()
{
    static Documents documents;
    return documents;
}

void BM_ReadDocx(benchmark::State& state)
{
    const std::string& path = Files().pathFor(static_cast<std::size_t>(state.range(0)));
    const lindora::DocumentReader reader(lindora::DocumentReader::Converters{});
    std::size_t textBytes = 0;
    for (auto _ : state) {
        lindora::DocumentText text = reader.read(path);
        if (!text.ok()) {
            state.SkipWithError(text.reason.c_str());
            return;
        }
        textBytes = text.text.size();
        benchmark::DoNotOptimize(text.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(textBytes) * state.iterations());
    state.counters["text_bytes"] = static_cast<double>(textBytes);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}

BENCHMARK(BM_ReadDocx)->Arg(10 << 10)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
