// The wiring of lindora.ini into the program, as main() and the end-to-end tests
// both use it.
#include "app/Program.h"
#include "core/Config.h"
#include "core/TranslationSettings.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;

TEST(ProgramSetup, ConfigurationReachesTheSettingsAndTheWindowsOptions)
{
    test::TempDir dir;
    const std::string ini =
        dir.write("lindora.ini", "[server]\naddress = 10.1.2.3\n"
                                 "[translation]\nport = 20033\n"
                                 "[dictionary]\nport = 20005\nconnect_timeout_seconds = 7\n");
    TranslationSettings settings;
    const MainWindow::Options options = ConfigureProgram(Config::loadFile(ini), settings);
    EXPECT_EQ(settings.serverAddress(), "10.1.2.3");
    EXPECT_EQ(options.translationPort, 20033);
    EXPECT_EQ(options.dictionary.port, 20005);
    EXPECT_EQ(options.dictionary.connectTimeout, 7s);

    // Without a file: the built-in defaults.
    TranslationSettings defaults;
    const MainWindow::Options builtIn = ConfigureProgram(Config::loadFile(dir.file("none.ini")), defaults);
    EXPECT_EQ(defaults.serverAddress(), "127.0.0.1");
    EXPECT_EQ(builtIn.translationPort, 10033);
    EXPECT_EQ(builtIn.dictionary.port, 10005);
    EXPECT_EQ(builtIn.dictionary.connectTimeout, 5s);
}

} // namespace
} // namespace lindora
