#include "documents/LibreOfficeConverter.h"

#include "documents/DocxText.h"
#include "documents/ProcessRunner.h"

#include <cctype>
#include <filesystem>

namespace lindora {

namespace fs = std::filesystem;

namespace {

std::string FileUrl(const std::string& path)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

} // namespace

LibreOfficeConverter::LibreOfficeConverter(std::string program, std::chrono::milliseconds timeout)
    : m_program(FindProgram(program.empty() ? "soffice" : program)), m_timeout(timeout)
{}

LibreOfficeConverter::~LibreOfficeConverter()
{
    if (!m_workDir.empty()) {
        std::error_code ec;
        fs::remove_all(m_workDir, ec);
    }
}

DocumentText LibreOfficeConverter::convert(const std::string& path, ConvertedFormat format)
{
    std::lock_guard lock(m_mutex);
    if (!isAvailable())
        return DocumentText::Failure("未安装 LibreOffice，无法读取此文档");
    if (m_workDir.empty()) {
        m_workDir = MakeTempFolder("lindora-office-");
        if (m_workDir.empty())
            return DocumentText::Failure("无法创建临时目录");
    }

    // The document is converted from a copy under a fixed name: its own name
    // then cannot be mistaken for an option or a URL, the output name is
    // known, and LibreOffice leaves no lock file beside the user's file.
    const fs::path job = fs::path(m_workDir) / ("job-" + std::to_string(++m_jobCounter));
    const fs::path inDir = job / "in";
    const fs::path outDir = job / "out";
    std::error_code ec;
    fs::create_directories(inDir, ec);
    fs::create_directories(outDir, ec);
    const fs::path input = inDir / (format == ConvertedFormat::Rtf ? "document.rtf" : "document.doc");
    if (!fs::copy_file(path, input, fs::copy_options::overwrite_existing, ec)) {
        fs::remove_all(job, ec);
        return DocumentText::Failure("无法读取文件：" + path + "（" + ec.message() + "）");
    }

    const std::vector<std::string> argv = {
        m_program,      "-env:UserInstallation=" + FileUrl(m_workDir + "/profile"),
        "--headless",   "--invisible",
        "--norestore",  "--nologo",
        "--nodefault",  "--nolockcheck",
        "--convert-to", "docx:MS Word 2007 XML",
        "--outdir",     outDir.string(),
        input.string()};
    const ProcessOutcome outcome = RunProgram(argv, m_timeout);

    // The document comes back as .docx, read by our own reader: tabs, line
    // breaks and tables then read as they do in any Word document. A legacy Word
    // file keeps its footnotes, headers and footers after the body, so its text
    // follows the body here too, as it does when wvWare reads the file.
    DocumentText result;
    const fs::path output = outDir / "document.docx";
    if (fs::is_regular_file(output, ec)) {
        result =
            ReadDocxText(output.string(), format == ConvertedFormat::LegacyWord ? DocxStories::BodyThenOthers
                                                                                : DocxStories::BodyOnly);
        if (!result.ok())
            result = DocumentText::Failure(
                (outcome.timedOut ? "LibreOffice 转换文档超时：" : "LibreOffice 无法读取此文档：") + path);
    } else if (!outcome.started) {
        result.reason = "无法启动 LibreOffice（" + outcome.startError + "）";
    } else if (outcome.timedOut) {
        result.reason = "LibreOffice 转换文档超时：" + path;
    } else {
        result.reason = "LibreOffice 无法读取此文档：" + path;
    }
    fs::remove_all(job, ec);
    return result;
}

} // namespace lindora
