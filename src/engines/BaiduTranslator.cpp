/*
 * Builds and sends signed requests to Baidu's general translation API and keeps a JSON settings
 * document that can be loaded from and saved to one file. load() must run first: it fills the
 * language map that fromCode() and translate() read and sets the path that saveSettings() writes
 * to. translate() takes the credentials and the endpoint from the shared EngineSettings, draws a
 * salt from the shared random source, signs, posts and turns the reply into a BaiduResult. Every
 * failure, including a request that was never sent, ends up as errorFlag 1 with a message rather
 * than an exception.
 */
#include "engines/BaiduTranslator.h"

#include "engines/EngineHttpExchange.h"
#include "support/Digest.h"
#include "support/Encoding.h"

#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lindora {

namespace {

constexpr const char* kBaiduPath = "/api/trans/vip/translate";

// Every error result sets errorFlag to 1, and BaiduClient checks that flag rather than the code.
BaiduResult failed(std::int64_t code, std::string message)
{
    BaiduResult result;
    result.errorFlag = 1;
    result.errorCode = code;
    result.errorMessage = std::move(message);
    return result;
}

// The value of a string of decimal digits (an optional minus first); 0 for
// anything else, also for a number too large for 64 bits.
std::int64_t codeOf(const std::string& text)
{
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(begin, end, value);
    // Examples: "52000" gives 52000, "-3" gives -3, and "", "12a" or twenty nines give 0, so a
    // missing error_code member counts as success.
    return error == std::errc() && at == end && !text.empty() ? value : 0;
}

bool writeOwnerOnly(const std::string& path, const std::string& bytes)
{
    // Mode 0600 applies only when the file is created here, which is why the fchmod below is also
    // needed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // An existing file keeps its mode when opened: narrow it as well.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so the loop continues from the last offset; a zero
    // or negative return gives up.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // A failing close is reported as a failed save, because buffered data may not have reached the
    // file.
    return ::close(fd) == 0;
}

} // namespace

void BaiduTranslator::load(std::string path)
{
    m_languages.load();
    m_path = std::move(path);
    const std::string bytes = readSettingsFile();
    // A failed parse resets the document, so a file that is damaged leaves the same state as one
    // that is missing.
    if (!m_settingsDocument.parse(bytes)) {
        m_settingsDocument = JsonDocument();
    }
}

std::string BaiduTranslator::readSettingsFile() const
{
    std::ifstream in(std::filesystem::path(m_path), std::ios::binary);
    // An empty path or a file that cannot be opened yields empty bytes instead of an error.
    if (m_path.empty() || !in) {
        return {};
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool BaiduTranslator::saveSettings() const
{
    if (m_path.empty()) {
        return false;
    }
    // The whole document is written again, replacing the file's earlier contents.
    return writeOwnerOnly(m_path, m_settingsDocument.toJsonText());
}

bool BaiduTranslator::setMember(std::string_view name, std::string_view value)
{
    // The && means nothing is written when setting the member fails.
    return m_settingsDocument.setMemberText(name, value) && saveSettings();
}

bool BaiduTranslator::setAppId(std::string_view appId)
{
    return setMember("AppID", appId);
}

bool BaiduTranslator::setSecretKey(std::string_view secretKey)
{
    return setMember("SecretKey", secretKey);
}

std::string BaiduTranslator::salt() const
{
    const std::string text = JavaScriptNumberText(m_random.unit());
    // Example: "0.123456789012345" (17 characters) gives "6789012345", while a short text such as
    // "0.5" is kept whole.
    return text.size() > 10 ? text.substr(text.size() - 10) : text;
}

std::string BaiduTranslator::sign(std::string_view appId, std::string_view q, std::string_view salt,
                                  std::string_view secret)
{
    std::string joined;
    joined.reserve(appId.size() + q.size() + salt.size() + secret.size());
    // The four parts are joined with no separators, in the fixed order appid, text, salt, secret.
    joined.append(appId).append(q).append(salt).append(secret);
    return Md5Hex(joined, false);
}

std::string BaiduTranslator::fromCode(std::string_view sourceName) const
{
    const std::string code = m_languages.code(sourceName);
    // Only the source code is mapped here; translate() sends the target code exactly as the
    // language map gives it.
    if (code == "fr") {
        return "fra";
    }
    if (code == "es") {
        return "spa";
    }
    if (code == "ja") {
        return "jp";
    }
    if (code == "ko") {
        return "kor";
    }
    return code;
}

BaiduResult BaiduTranslator::translate(std::string_view text, std::string_view sourceName,
                                       std::string_view targetName, std::stop_token stop) const
{
    // The body carries the text percent-encoded, but the signature below is computed over the raw
    // text.
    const std::string q = PercentEncode(text, true);
    const std::string from = fromCode(sourceName);
    const std::string to = m_languages.code(targetName);
    const std::string appid = appId();
    const std::string saltText = salt();
    // secretKey() returns a copy of the current setting each time it is called.
    const std::string signature = sign(appid, text, saltText, secretKey());
    const std::string body = "q=" + q + "&from=" + from + "&to=" + to + "&appid=" + appid +
                             "&salt=" + saltText + "&sign=" + signature;

    // The endpoint is built from the configured Baidu URL together with kBaiduPath.
    const Endpoint endpoint = ParseEndpoint(m_settings.baiduUrl, kBaiduPath);
    EngineHttpExchange http(std::move(stop));
    http.open("POST", endpoint.url());
    // Without credentials (or a usable address) nothing is sent: the exchange
    // fails as a refused one does.
    if (endpoint.valid() && !appid.empty() && !secretKey().empty()) {
        http.send(body);
    }
    // A request that was never sent is caught here too, and the status it reports goes into the
    // message.
    if (http.status() != 200) {
        return failed(-1, "Http.GetStatus() = " + std::to_string(http.status()));
    }
    JsonDocument reply;
    if (!reply.parse(http.responseText())) {
        return failed(-1, "返回Json解析错误");
    }
    // Both 0 and 52000 are treated as success, so a reply that has the member error_code set to
    // 52000 still returns its pairs.
    const std::int64_t code = codeOf(reply.getText("error_code"));
    if (code != 0 && code != 52000) {
        return failed(code, reply.getText("error_msg"));
    }
    BaiduResult result;
    result.errorCode = code;
    result.errorMessage = reply.getText("error_msg");
    result.from = reply.getText("from");
    result.to = reply.getText("to");
    // The pairs keep the order of the trans_result array, and a member that is missing is read as
    // empty text.
    const int n = reply.count("trans_result");
    for (int i = 0; i < n; ++i) {
        const std::string at = "trans_result[" + std::to_string(i) + "]";
        result.pairs.emplace_back(reply.getText(at + ".src"), reply.getText(at + ".dst"));
    }
    return result;
}

std::string FindBaiduSettingsFile(const std::string& programDirectory, const std::string& configDirectory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The program directory is used only when the file already exists there.
    if (!programDirectory.empty()) {
        const fs::path beside = fs::path(programDirectory) / kBaiduSettingsFileName;
        if (fs::is_regular_file(beside, error)) {
            return beside.string();
        }
    }
    if (!configDirectory.empty()) {
        return (fs::path(configDirectory) / kBaiduSettingsFileName).string();
    }
    // This is reached only when there is no configuration directory: the program directory path is
    // returned even if no file is there, and "" when both directories are empty.
    return programDirectory.empty() ? std::string()
                                    : (fs::path(programDirectory) / kBaiduSettingsFileName).string();
}

} // namespace lindora
