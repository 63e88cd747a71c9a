#include "documents/WvWareConverter.h"

#include "documents/HtmlText.h"
#include "support/AtomicFile.h"
#include "support/ProcessRunner.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace lindora {

namespace fs = std::filesystem;

namespace {

// What wvWare writes, in its own description language (what each element
// opens and closes with). The HTML holds no white space of its own, so every
// blank and tab in it belongs to the text; paragraphs, cells, rows and tables
// are plain tags for the HTML reader; deleted revisions are hidden; comment
// marks, pictures, section marks and wvWare's own credit line are left out.
// The last line is the end mark: wvWare writes it only when it got to the end.
constexpr std::string_view kEndMark = "<!--lindora-wv-end-->";
constexpr std::string_view kOutputDescription = R"(<main>
<charentity><begin>HTML</begin></charentity>
<document>
<begin>&lt;html&gt;&lt;head&gt;&lt;meta charset=&quot;<charset/>&quot;&gt;&lt;/head&gt;&lt;body&gt;</begin>
<end>&lt;/body&gt;&lt;/html&gt;&lt;!--lindora-wv-end--&gt;</end>
</document>
<section><begin></begin><end></end></section>
<paragraph>
<begin><table.end/><table.begin/><row.begin/><cell.begin/><text.begin/></begin>
<end><text.end/><cell.end/><row.end/></end>
</paragraph>
<table><begin>&lt;table&gt;</begin><end>&lt;/table&gt;</end></table>
<row><begin>&lt;tr&gt;</begin><end>&lt;/tr&gt;</end></row>
<cell><begin>&lt;td&gt;</begin><end>&lt;/td&gt;</end></cell>
<RMarkDel><begin>&lt;span hidden&gt;</begin><end>&lt;/span&gt;</end></RMarkDel>
<comment><begin></begin><end></end></comment>
<style name="Normal">
<character><begin><RMarkDel.begin/></begin><end><RMarkDel.end/></end></character>
<text><begin>&lt;p&gt;</begin><end>&lt;/p&gt;</end></text>
<picture><begin></begin></picture>
</style>
</main>
)";

constexpr const char* kDescriptionName = "lindora-wv.xml";

// wvWare marks a picture it cannot describe with an <img> tag and a <br> of
// its own, whatever the description says; the break would cut the paragraph
// around an inline picture in two. The document's own "<" always comes as
// "&lt;", so every "<img" is wvWare's.
std::string WithoutPictureMarks(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t img = html.find("<img", at);
        if (img == std::string_view::npos)
            break;
        out.append(html.substr(at, img - at));
        const std::size_t close = html.find('>', img);
        if (close == std::string_view::npos)
            return out;
        at = close + 1;
        if (html.substr(at, 4) == "<br>")
            at += 4;
    }
    out.append(html.substr(at));
    return out;
}

} // namespace

WvWareConverter::WvWareConverter(std::string program, std::chrono::milliseconds timeout)
    : m_program(FindProgram(program.empty() ? "wvWare" : program)), m_timeout(timeout)
{
    // The child runs in a folder of its own: a program path relative to ours
    // would name nothing there.
    if (!m_program.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(m_program, ec);
        if (!ec)
            m_program = absolute.string();
    }
}

WvWareConverter::~WvWareConverter()
{
    if (!m_workDir.empty()) {
        std::error_code ec;
        fs::remove_all(m_workDir, ec);
    }
}

std::string WvWareConverter::workDir()
{
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    if (!m_workDir.empty() && fs::is_regular_file(fs::path(m_workDir) / kDescriptionName, ec))
        return m_workDir;
    if (m_workDir.empty() || !fs::is_directory(m_workDir, ec))
        m_workDir = MakeTempFolder("lindora-wv-");
    if (m_workDir.empty())
        return {};
    if (!WriteFileAtomically((fs::path(m_workDir) / kDescriptionName).string(), kOutputDescription))
        return {};
    return m_workDir;
}

DocumentText WvWareConverter::convert(const std::string& path, ConvertedFormat format, std::stop_token stop)
{
    if (!isAvailable())
        return DocumentText::Failure("未安装 wvWare，无法读取此文档");
    if (!handles(format))
        return DocumentText::Failure("wvWare 不能读取此格式");
    const std::string base = workDir();
    const std::string job = base.empty() ? std::string() : MakeTempFolder("job-", base);
    if (job.empty())
        return DocumentText::Failure("无法创建临时目录");

    // An absolute path never starts with "-", so a file name cannot pass for an option.
    std::error_code ec;
    const std::string absolute = fs::absolute(path, ec).string();
    // HTML takes more room than the text; a document's text is never far
    // beyond its file's size.
    const std::uintmax_t size = fs::file_size(path, ec);
    const std::size_t maxOutput = static_cast<std::size_t>(std::min<std::uintmax_t>(
        (ec ? 0 : size) * 32 + (std::uintmax_t(64) << 20), std::uintmax_t(512) << 20));
    ProgramRun run;
    run.argv = {m_program,
                "--config=" + (fs::path(base) / kDescriptionName).string(),
                "--charset=utf-8",
                "--dir=" + job,
                "--basename=picture",
                absolute.empty() ? path : absolute};
    run.timeLimit = m_timeout;
    run.maxOutputBytes = maxOutput;
    run.workingDirectory = job;
    const ProcessOutcome outcome = RunProgram(run, stop);
    fs::remove_all(job, ec);

    if (outcome.stopped)
        return DocumentText::Failure("已停止读取：" + path);
    if (!outcome.started)
        return DocumentText::Failure("无法启动 wvWare（" + outcome.startError + "）");
    if (outcome.timedOut)
        return DocumentText::Failure("wvWare 读取文档超时：" + path);
    const std::string_view output = outcome.output;
    const std::size_t end = output.rfind(kEndMark);
    if (outcome.exitCode != 0 || end == std::string_view::npos)
        return DocumentText::Failure("wvWare 无法读取此文档：" + path);
    return HtmlToText(WithoutPictureMarks(output.substr(0, end)), HtmlWhiteSpace::Keep);
}

} // namespace lindora
