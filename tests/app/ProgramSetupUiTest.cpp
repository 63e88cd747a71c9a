// The wiring of lindora.ini into the program, as main() and the end-to-end tests
// both use it.
#include "app/Program.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;

TEST(ProgramSetup, ConfigurationReachesTheWindowsOptions)
{
    test::TempDir dir;
    const std::string ini =
        dir.write("lindora.ini", "[server]\naddress = 10.1.2.3\n"
                                 "[translation]\nport = 20033\n"
                                 "[dictionary]\nport = 20005\nconnect_timeout_seconds = 7\n"
                                 "[clock]\nsite = https://clock.example\n"
                                 "[settings]\nnote = 内网服务器\n");
    const MainWindow::Options options = ConfigureProgram(ini);
    EXPECT_EQ(options.settingsPage.defaultServerAddress, "10.1.2.3");
    EXPECT_EQ(options.settingsPage.note, "内网服务器");
    EXPECT_EQ(options.clockSite, "https://clock.example");
    EXPECT_EQ(options.translationPort, 20033);
    EXPECT_EQ(options.dictionary.port, 20005);
    EXPECT_EQ(options.dictionary.connectTimeout, 7s);

    // Without a file: the built-in defaults; an address that is none: 127.0.0.1.
    const MainWindow::Options builtIn = ConfigureProgram(dir.file("none.ini"));
    EXPECT_EQ(builtIn.settingsPage.defaultServerAddress, "127.0.0.1");
    EXPECT_EQ(builtIn.clockSite, "");
    EXPECT_EQ(builtIn.translationPort, 10033);
    EXPECT_EQ(builtIn.dictionary.port, 10005);
    EXPECT_EQ(builtIn.dictionary.connectTimeout, 5s);
    const std::string odd = dir.write("odd.ini", "[server]\naddress = server.example\n");
    EXPECT_EQ(ConfigureProgram(odd).settingsPage.defaultServerAddress, "127.0.0.1");
}

TEST(ProgramSetup, ConvertVariantNamesTheRegionalStandard)
{
    test::TempDir dir;
    const std::pair<const char*, ScriptVariant> cases[] = {
        {"", ScriptVariant::Standard}, // no key
        {"[convert]\nvariant = standard\n", ScriptVariant::Standard},
        {"[convert]\nvariant = taiwan\n", ScriptVariant::Taiwan},
        {"[convert]\nvariant = hongkong\n", ScriptVariant::HongKong},
        // Anything else keeps the standard (with a line on stderr).
        {"[convert]\nvariant = Taiwan\n", ScriptVariant::Standard},
        {"[convert]\nvariant = zh-TW\n", ScriptVariant::Standard},
        {"[convert]\nvariant =\n", ScriptVariant::Standard},
    };
    for (const auto& [text, variant] : cases) {
        const std::string ini = dir.write("lindora.ini", text);
        EXPECT_EQ(ConfigureProgram(ini).scriptVariant, variant) << text;
    }
}

// The text page hands the translator's corrections to the server's memory unless
// lindora.ini turns it off.
TEST(ProgramSetup, SendingReviewsIsOnUnlessTurnedOff)
{
    test::TempDir dir;
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"[memory]\nsend_reviews = false\n", false},
        {"[memory]\nsend_reviews = Off\n", false},
        {"[memory]\nsend_reviews = 0\n", false},
        {"[memory]\nsend_reviews = yes\n", true},
        // anything else keeps the default (with a line on stderr)
        {"[memory]\nsend_reviews = nope\n", true},
    };
    for (const auto& [text, send] : cases) {
        const std::string ini = dir.write("lindora.ini", text);
        EXPECT_EQ(ConfigureProgram(ini).sendReviews, send) << text;
    }
}

// Every start shows the defaults; the settings page's choices are kept only
// when the user asks for it in lindora.ini.
TEST(ProgramSetup, RememberingTheChoicesIsOptIn)
{
    test::TempDir dir;
    dir.write("state.ini", "[settings]\npreview_length = 400\n");
    const struct {
        const char* settings;
        bool remembered;
    } cases[] = {
        {"", false},
        {"[settings]\nnote = x\n", false},
        {"[settings]\nremember = false\n", false},
        {"[settings]\nremember = true\n", true},
        {"[settings]\nremember = yes\n", true},
        {"[settings]\nremember = 1\n", true},
    };
    for (const auto& c : cases) {
        const std::string ini = dir.write("lindora.ini", c.settings);
        const SettingsPageOptions options = ConfigureProgram(ini).settingsPage;
        EXPECT_EQ(options.statePath, c.remembered ? dir.file("state.ini") : "") << c.settings;
        EXPECT_EQ(options.remembered.previewLength, c.remembered ? 400 : 800) << c.settings;
    }
    EXPECT_EQ(dir.read("state.ini"), "[settings]\npreview_length = 400\n");
}

} // namespace
} // namespace lindora
