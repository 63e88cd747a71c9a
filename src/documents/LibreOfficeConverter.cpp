#include "documents/LibreOfficeConverter.h"

#include "documents/DocxText.h"
#include "support/AtomicFile.h"
#include "support/ProcessRunner.h"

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

DocumentText LibreOfficeConverter::convert(const std::string& path, ConvertedFormat format,
                                           std::stop_token stop)
{
    return convertGroup({path}, format, std::move(stop)).front();
}

std::vector<DocumentText> LibreOfficeConverter::convertGroup(const std::vector<std::string>& paths,
                                                             ConvertedFormat format, std::stop_token stop)
{
    std::vector<DocumentText> results(paths.size());
    if (paths.empty())
        return results;
    auto failAll = [&](const std::string& reason) {
        for (DocumentText& result : results)
            result = DocumentText::Failure(reason);
        return results;
    };
    std::lock_guard lock(m_mutex);
    if (!isAvailable())
        return failAll("未安装 LibreOffice，无法读取此文档");
    if (m_workDir.empty()) {
        m_workDir = MakeTempFolder("lindora-office-");
        if (m_workDir.empty())
            return failAll("无法创建临时目录");
    }

    // Each document is converted from a copy under a numbered name: its own
    // name then cannot be mistaken for an option or a URL, the output names are
    // known (two inputs never share one), and LibreOffice leaves no lock file
    // beside the user's file.
    const fs::path job = fs::path(m_workDir) / ("job-" + std::to_string(++m_jobCounter));
    const fs::path inDir = job / "in";
    const fs::path outDir = job / "out";
    std::error_code ec;
    fs::create_directories(inDir, ec);
    fs::create_directories(outDir, ec);
    const char* extension = format == ConvertedFormat::Rtf ? ".rtf" : ".doc";
    std::vector<std::string> argv = {
        m_program,      "-env:UserInstallation=" + FileUrl(m_workDir + "/profile"),
        "--headless",   "--invisible",
        "--norestore",  "--nologo",
        "--nodefault",  "--nolockcheck",
        "--convert-to", "docx:MS Word 2007 XML",
        "--outdir",     outDir.string()};
    const std::size_t options = argv.size();
    std::vector<fs::path> outputs(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string stem = "document-" + std::to_string(i);
        const fs::path input = inDir / (stem + extension);
        std::string why;
        if (!CopyFileAtomically(paths[i], input.string(), &why)) {
            results[i] = DocumentText::Failure("无法读取文件：" + paths[i] + "（" + why + "）");
            continue;
        }
        outputs[i] = outDir / (stem + ".docx");
        argv.push_back(input.string());
    }

    ProcessOutcome outcome;
    if (argv.size() > options) {
        // Each further file adds a little; a group must not time out where its
        // files one by one would not.
        const auto files = static_cast<long long>(argv.size() - options);
        ProgramRun run;
        run.argv = std::move(argv);
        run.timeLimit = m_timeout + std::chrono::seconds(5) * (files - 1);
        run.maxOutputBytes = std::size_t(1) << 20;
        outcome = RunProgram(run, stop);
    }

    // Each document comes back as .docx, read by our own reader: tabs, line
    // breaks and tables then read as they do in any Word document. A legacy Word
    // file keeps its footnotes, headers and footers after the body, so its text
    // follows the body here too, as it does when wvWare reads the file.
    const DocxStories stories =
        format == ConvertedFormat::LegacyWord ? DocxStories::BodyThenOthers : DocxStories::BodyOnly;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (outputs[i].empty())
            continue; // not copied: the reason is set
        if (fs::is_regular_file(outputs[i], ec)) {
            results[i] = ReadDocxText(outputs[i].string(), stories);
            if (!results[i].ok())
                results[i] = DocumentText::Failure(
                    (outcome.timedOut ? "LibreOffice 转换文档超时：" : "LibreOffice 无法读取此文档：") +
                    paths[i]);
        } else if (outcome.stopped) {
            results[i].reason = "已停止读取：" + paths[i];
        } else if (!outcome.started) {
            results[i].reason = "无法启动 LibreOffice（" + outcome.startError + "）";
        } else if (outcome.timedOut) {
            results[i].reason = "LibreOffice 转换文档超时：" + paths[i];
        } else {
            results[i].reason = "LibreOffice 无法读取此文档：" + paths[i];
        }
    }
    fs::remove_all(job, ec);
    return results;
}

} // namespace lindora
