/*
 * Tests how Config::loadFile turns an INI-style file into "section.key" lookups on top of built-in
 * defaults, and how value, intValue and contains read them back. Problems go to stderr as single
 * lines that start with "lindora:". Unreadable files and malformed lines are reported there, and
 * bad numbers are reported when intValue reads them. defaultPath picks the file from
 * LINDORA_CONFIG, XDG_CONFIG_HOME or HOME, and load reads that file. EnvOverride changes those
 * variables for one scope and puts them back afterwards.
 */
#include "core/Config.h"

#include "testsupport/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>
#include <optional>

namespace lindora {
namespace {

using test::TempDir;

// Sets (or unsets) an environment variable for one scope.
class EnvOverride final {
public:
    // A null value unsets the variable. The previous value is saved first so the destructor can
    // restore it.
    EnvOverride(const char* name, const char* value) : m_name(name)
    {
        // The pointer from getenv may not survive the setenv or unsetenv below, so the old text is
        // copied into a string now.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvOverride()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, not a copy, so the name must outlive the override. The string
    // literals used here do.
    const char* m_name;
    // An empty optional means the variable was unset before, which is not the same as set to an
    // empty string.
    std::optional<std::string> m_old;
};

TEST(Config, MissingFileGivesBuiltInDefaults)
{
    TempDir dir;
    // A missing file is not an error: every lookup falls through to the built-in defaults.
    const Config config = Config::loadFile(dir.file("absent.ini"));
    EXPECT_EQ(config.value("server.address"), "127.0.0.1");
    EXPECT_EQ(config.intValue("dictionary.port", 0), 10005);
    EXPECT_EQ(config.intValue("dictionary.connect_timeout_seconds", 0), 5);
    EXPECT_EQ(config.intValue("translation.port", 0), 10033);
    // These keys have built-in defaults that are empty, so the "x" fallback is not used.
    EXPECT_EQ(config.value("clock.site", "x"), "");
    EXPECT_EQ(config.value("tls.ca_bundle", "x"), "");
    // This key has no built-in default, so contains is false and value returns the caller's
    // fallback.
    EXPECT_FALSE(config.contains("engines.youdao.key"));
    EXPECT_EQ(config.value("engines.youdao.key", "fallback"), "fallback");
}

TEST(Config, ReadsSectionsKeysAndValues)
{
    TempDir dir;
    // The file mixes a UTF-8 BOM before the first comment, CRLF endings, padding around keys,
    // values and section names, non-ASCII text, an empty value, a repeated key and a non-numeric
    // number.
    const std::string path = dir.write("lindora.ini", "\xEF\xBB\xBF; comment\r\n"
                                                      "# another comment\n"
                                                      "\n"
                                                      "[server]\n"
                                                      "  address   =   192.168.1.20  \r\n"
                                                      "[ clock ]\n"
                                                      "site = https://example.org/\n"
                                                      "[engines]\n"
                                                      "secret = a;b#c=d\n"
                                                      "label = 中文 名称\n"
                                                      "empty =\n"
                                                      "[dictionary]\n"
                                                      "port = 20005\n"
                                                      "port = 30005\n"
                                                      "connect_timeout_seconds = soon\n");
    // An empty report shows that none of these count as malformed, and that numbers are not
    // checked while the file loads.
    testing::internal::CaptureStderr();
    const Config config = Config::loadFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(config.value("server.address"), "192.168.1.20");
    EXPECT_EQ(config.value("clock.site"), "https://example.org/");
    EXPECT_EQ(config.value("engines.secret"), "a;b#c=d"); // ";" and "#" only start whole-line comments
    // Only the ends are trimmed, so the space inside the value stays.
    EXPECT_EQ(config.value("engines.label"), "中文 名称");
    // A key with an empty value is still present, so its fallback is ignored.
    EXPECT_TRUE(config.contains("engines.empty"));
    EXPECT_EQ(config.value("engines.empty", "x"), "");
    EXPECT_EQ(config.intValue("dictionary.port", 0), 30005); // the last one wins
    // "soon" is not a number, so the fallback 5 comes back; stderr is not checked here.
    EXPECT_EQ(config.intValue("dictionary.connect_timeout_seconds", 5), 5);
    EXPECT_EQ(config.intValue("translation.port", 0), 10033); // untouched default
}

TEST(Config, MalformedLinesAreReportedOnceByNumberAndIgnored)
{
    TempDir dir;
    const std::string path = dir.write("lindora.ini", "[server]\n"
                                                      "address = 10.1.1.1\n"
                                                      "password hunter2\n"
                                                      "[broken\n"
                                                      "= orphan-secret\n"
                                                      "[]\n"
                                                      "[tls]\n"
                                                      "ca_bundle = /etc/ssl/ca.pem\n");
    testing::internal::CaptureStderr();
    const Config config = Config::loadFile(path);
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_EQ(config.value("server.address"), "10.1.1.1");
    EXPECT_EQ(config.value("tls.ca_bundle"), "/etc/ssl/ca.pem");
    // A line with no "=" does not become a key whose name contains the whole line.
    EXPECT_FALSE(config.contains("server.password hunter2"));

    // All broken lines are listed by file line number, comma-separated, in one report.
    EXPECT_NE(report.find("3, 4, 5, 6"), std::string::npos) << report;
    // The report never repeats the broken lines' text, so secrets on them stay out of logs.
    EXPECT_EQ(report.find("hunter2"), std::string::npos);
    EXPECT_EQ(report.find("orphan-secret"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
}

// A file that is there but cannot be read is not silently the defaults: one line
// names it. (A folder in its place: chmod alone stops no one running as root.)
TEST(Config, UnreadableFileGivesTheDefaultsAndOneLineNamingIt)
{
    TempDir dir;
    const std::string folder = dir.file("lindora.ini");
    std::filesystem::create_directory(folder);
    testing::internal::CaptureStderr();
    const Config config = Config::loadFile(folder);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.value("server.address"), "127.0.0.1");
    EXPECT_EQ(config.intValue("translation.port", 0), 10033);
    EXPECT_EQ(report, "lindora: cannot read " + folder + " (not a file); using the built-in defaults\n");

    // Root ignores permission bits, so the locked-file case runs only for other users.
    if (::geteuid() != 0) {
        const std::string locked = dir.write("locked.ini", "[server]\naddress = 10.1.1.1\n");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Config::loadFile(locked).value("server.address"), "127.0.0.1");
        const std::string lockedReport = testing::internal::GetCapturedStderr();
        // The report gives the system's reason in brackets after the path.
        EXPECT_NE(lockedReport.find("cannot read " + locked + " (Permission denied)"), std::string::npos)
            << lockedReport;
    }
}

TEST(Config, ValuesOutOfRangeGiveTheFallbackAndOneLineNamingTheKey)
{
    TempDir dir;
    const std::string path = dir.write("lindora.ini", "[dictionary]\n"
                                                      "port = -1\n"
                                                      "[translation]\n"
                                                      "port = 10033x\n"
                                                      "[limits]\n"
                                                      "low = 1\n"
                                                      "high = 65535\n"
                                                      "huge = 99999999999\n");
    const Config config = Config::loadFile(path);
    // Each case names a key, the fallback passed, the expected result and whether one report line
    // is expected for the range 1 to 65535.
    const struct {
        const char* key;
        int fallback;
        int expected;
        bool reported;
    } cases[] = {
        {"dictionary.port", 10005, 10005, true}, {"translation.port", 10033, 10033, true},
        {"limits.low", 7, 1, false},             {"limits.high", 7, 65535, false},
        {"limits.huge", 7, 7, true},             {"limits.absent", 7, 7, false},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // The range is checked when intValue reads the key, so stderr is captured around each call
        // separately. Both ends are inclusive: low = 1 and high = 65535 come back unchanged. "-1",
        // "10033x" and an 11-digit value each give the fallback with a report. A missing key gives
        // the fallback silently.
        EXPECT_EQ(config.intValue(c.key, c.fallback, 1, 65535), c.expected) << c.key;
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report, c.reported ? "lindora: " + std::string(c.key) +
                                           " is not a whole number from 1 to 65535; using " +
                                           std::to_string(c.fallback) + "\n"
                                     : "")
            << c.key;
    }
}

// Each block is its own scope, so its overrides are undone before the next block. Precedence:
// LINDORA_CONFIG wins even when XDG_CONFIG_HOME is set, then XDG_CONFIG_HOME/lindora/lindora.ini,
// then HOME/.config/lindora/lindora.ini.
TEST(Config, PathFromEnvironment)
{
    {
        EnvOverride config("LINDORA_CONFIG", "/etc/lindora-test.ini");
        EnvOverride xdg("XDG_CONFIG_HOME", "/home/u/.cfg");
        EXPECT_EQ(Config::defaultPath(), "/etc/lindora-test.ini");
    }
    {
        EnvOverride config("LINDORA_CONFIG", nullptr);
        EnvOverride xdg("XDG_CONFIG_HOME", "/home/u/.cfg");
        EXPECT_EQ(Config::defaultPath(), "/home/u/.cfg/lindora/lindora.ini");
    }
    {
        EnvOverride config("LINDORA_CONFIG", nullptr);
        EnvOverride xdg("XDG_CONFIG_HOME", nullptr);
        EnvOverride home("HOME", "/home/u");
        EXPECT_EQ(Config::defaultPath(), "/home/u/.config/lindora/lindora.ini");
    }
}

TEST(Config, LoadReadsTheFileNamedByTheEnvironment)
{
    TempDir dir;
    const std::string path = dir.write("custom.ini", "[server]\naddress = 10.9.8.7\n");
    // path is declared before the override, so it outlives the override's saved name pointer.
    EnvOverride config("LINDORA_CONFIG", path.c_str());
    EXPECT_EQ(Config::load().value("server.address"), "10.9.8.7");
}

} // namespace
} // namespace lindora
