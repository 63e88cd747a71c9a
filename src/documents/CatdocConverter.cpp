/*
 * Runs catdoc as a child process with UTF-8 output and no line wrapping. Each way the run can end
 * becomes a DocumentText failure with its own message, checked in a fixed order.
 */
#include "documents/CatdocConverter.h"

#include "documents/TextDecoding.h"
#include "support/ProcessRunner.h"

#include <filesystem>

namespace lindora {

CatdocConverter::CatdocConverter(std::string program, std::chrono::milliseconds timeout)
    : m_program(FindProgram(program.empty() ? "catdoc" : program)), m_timeout(timeout)
{}

DocumentText CatdocConverter::convert(const std::string& path, ConvertedFormat format, std::stop_token stop)
{
    if (!isAvailable())
        return DocumentText::Failure("未安装 catdoc，无法读取此文档");
    if (!handles(format))
        return DocumentText::Failure("catdoc 不能读取此格式");
    // An absolute path never starts with "-", so a file name cannot pass for an option.
    std::error_code ec;
    // When absolute() fails, the string is empty and the path is passed as given.
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    ProgramRun run;
    run.argv = {m_program, "-d", "utf-8", "-w", absolute.empty() ? path : absolute};
    run.timeLimit = m_timeout;
    const ProcessOutcome outcome = RunProgram(run, stop);
    // A stop is checked first, so a stopped run is reported as stopped rather than as timed out or
    // failed.
    if (outcome.stopped)
        return DocumentText::Failure("已停止读取：" + path);
    if (!outcome.started)
        return DocumentText::Failure("无法启动 catdoc（" + outcome.startError + "）");
    if (outcome.timedOut)
        return DocumentText::Failure("catdoc 读取文档超时：" + path);
    if (outcome.exitCode != 0)
        return DocumentText::Failure("catdoc 无法读取此文档：" + path);
    // The output is decoded as UTF-8 and its line breaks are normalized to match the interface's
    // CR LF.
    return DocumentText{NormalizeLineBreaks(ConvertToUtf8(outcome.output, "UTF-8")), {}};
}

} // namespace lindora
