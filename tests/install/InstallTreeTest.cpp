// cmake --install into a temporary prefix: every file in its place, a desktop entry and
// units that their validators accept, services that start from their units as systemd
// runs them, and a program that shows its window from the installed tree.
#include "InstallSupport.h"
#include "ServiceProcessSupport.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

namespace lindora::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kUnits = {"lindora-dictd", "lindora-translated"};

class InstallTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        s_prefix = s_dir->path() / "prefix";
        s_install = Shell(ShellQuote(LINDORA_CMAKE) + " --install " + ShellQuote(LINDORA_BINARY_DIR) +
                          " --prefix " + ShellQuote(s_prefix.string()));
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override { ASSERT_EQ(s_install.status, 0) << s_install.output; }

    static fs::path at(const std::string& relative) { return s_prefix / relative; }

    static std::unique_ptr<TempDir> s_dir;
    static fs::path s_prefix;
    static ShellResult s_install;
};

std::unique_ptr<TempDir> InstallTree::s_dir;
fs::path InstallTree::s_prefix;
ShellResult InstallTree::s_install;

TEST_F(InstallTree, PutsEveryFileInItsPlace)
{
    for (const char* program :
         {"bin/lindora", "bin/lindora-dictd", "bin/lindora-translated", "bin/lindora-terms"}) {
        EXPECT_TRUE(fs::is_regular_file(at(program))) << program;
        EXPECT_NE(fs::status(at(program)).permissions() & fs::perms::others_exec, fs::perms::none) << program;
    }
    // the developers' programs stay in the build tree
    for (const char* program : {"bin/lindora-engines", "bin/lindora-screenshots"}) {
        EXPECT_FALSE(fs::exists(at(program))) << program;
    }
    for (const char* file :
         {"share/applications/lindora.desktop", "share/icons/hicolor/scalable/apps/lindora.svg",
          "share/doc/lindora/README.md", "share/doc/lindora/screenshots/page2-text.png",
          "share/doc/lindora/screenshots/page4-dictionary.png", "etc/default/lindora-dictd",
          "etc/default/lindora-translated", "lib/systemd/system/lindora-dictd.service",
          "lib/systemd/system/lindora-translated.service"}) {
        EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(PngSize(at("share/icons/hicolor/" + name + "/apps/lindora.png")),
                  std::make_pair(size, size))
            << name;
    }

    // the seed the services start from is the one the build made, whole
    const fs::path seed = at("share/lindora/terms.sqlite");
    EXPECT_EQ(ReadFile(seed), ReadFile(LINDORA_SEED_TERMS));
    EXPECT_GT(TermCount(seed.string()), 0);
    const std::string credit = ReadFile(at("share/doc/lindora/CC-CEDICT-CREDIT.txt"));
    EXPECT_NE(credit.find("CC-CEDICT"), std::string::npos);
    EXPECT_NE(credit.find("CC BY-SA 4.0"), std::string::npos);

    // the programs find their libraries in the system, never through a path into the build tree
    for (const char* program :
         {"bin/lindora", "bin/lindora-dictd", "bin/lindora-translated", "bin/lindora-terms"}) {
        const ShellResult dynamic = Shell("readelf -d " + ShellQuote(at(program).string()));
        ASSERT_EQ(dynamic.status, 0) << dynamic.output;
        EXPECT_EQ(dynamic.output.find("RPATH"), std::string::npos) << program << dynamic.output;
        EXPECT_EQ(dynamic.output.find("RUNPATH"), std::string::npos) << program << dynamic.output;
    }
}

TEST_F(InstallTree, DesktopEntryPassesTheValidator)
{
    const fs::path entry = at("share/applications/lindora.desktop");
    const ShellResult validation = Shell("desktop-file-validate " + ShellQuote(entry.string()));
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_EQ(validation.output.find("error:"), std::string::npos) << validation.output;
    EXPECT_EQ(validation.output.find("warning:"), std::string::npos) << validation.output;

    const std::string text = ReadFile(entry);
    for (const char* line :
         {"\nName=Lindora\n", "\nName[zh_CN]=Lindora 翻译工作站\n", "\nExec=lindora\n", "\nIcon=lindora\n",
          "\nTerminal=false\n", "\nCategories=Office;Translation;\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(InstallTree, UnitsPassSystemdVerifyAndNameTheInstalledFiles)
{
    std::vector<fs::path> units;
    for (const auto& unit : kUnits) {
        units.push_back(at("lib/systemd/system/" + unit + ".service"));
        const std::string text = ReadFile(units.back());
        EXPECT_TRUE(UnitSetting(text, "ExecStart").starts_with(at("bin/" + unit).string() + " ")) << text;
        EXPECT_NE(UnitSetting(text, "ExecStart").find(" --seed " + at("share/lindora/terms.sqlite").string()),
                  std::string::npos)
            << text;
        EXPECT_EQ(UnitSetting(text, "EnvironmentFile"), "-" + at("etc/default/" + unit).string());
        // the database comes from the environment file (a file by default, or a database
        // server), its password from the service's credential, never the command line
        const std::string variable =
            unit == "lindora-dictd" ? "LINDORA_DICTD_DATABASE" : "LINDORA_TRANSLATED_DATABASE";
        EXPECT_NE(UnitSetting(text, "ExecStart").find(" --database ${" + variable + "} "), std::string::npos)
            << text;
        EXPECT_NE(text.find("\nEnvironment=PGPASSFILE=%d/pgpass\n"), std::string::npos) << text;
        EXPECT_NE(ReadFile(at("etc/default/" + unit)).find("#" + variable + "=postgresql://"),
                  std::string::npos);
        const std::pair<const char*, const char*> settings[] = {
            {"DynamicUser", "yes"},
            {"User", "lindora"},
            {"StateDirectory", "lindora"},
            {"ProtectSystem", "strict"},
            {"ProtectHome", "yes"},
            {"NoNewPrivileges", "yes"},
            {"PrivateTmp", "yes"},
            {"RestrictAddressFamilies", "AF_INET AF_INET6 AF_UNIX"},
            {"Restart", "on-failure"},
            {"CapabilityBoundingSet", ""},
            {"SystemCallFilter", "@system-service"},
        };
        for (const auto& [key, value] : settings) {
            EXPECT_EQ(UnitSetting(text, key), value) << unit << " " << key;
        }
        EXPECT_FALSE(UnitSetting(text, "MemoryMax").empty()) << unit;
        // a sandbox the services live with (the services' tests run their system calls)
        const double exposure = SecurityExposure(units.back());
        std::printf("  %s: systemd-analyze security exposure %.1f\n", unit.c_str(), exposure);
        EXPECT_GE(exposure, 0.0) << unit;
        EXPECT_LE(exposure, 2.5) << unit;
    }
    const ShellResult verify = VerifyUnits(units);
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

// The services as systemd starts them: the command line of the installed unit with the
// settings of the installed environment file (the port turned to 0, a free one) and the
// state directory in the temporary folder.
TEST_F(InstallTree, ServicesStartFromTheirUnitsOnTheSeedAndKeepTheTeamsTerms)
{
    for (const auto& unit : kUnits) {
        const std::string key = unit == "lindora-dictd" ? "LINDORA_DICTD_PORT" : "LINDORA_TRANSLATED_PORT";
        SetFileSetting(at("etc/default/" + unit), key, "0");
    }
    const fs::path stateRoot = s_dir->path() / "state";
    fs::create_directories(stateRoot / "lindora"); // StateDirectory=lindora
    const std::string database = (stateRoot / "lindora" / "terms.sqlite").string();
    const auto start = [&](const std::string& unit) {
        std::vector<std::string> command =
            UnitCommand(at("lib/systemd/system/" + unit + ".service"), stateRoot);
        const std::string program = command.front();
        command.erase(command.begin());
        return std::make_unique<ServiceProcess>(program, command);
    };
    const long long seedTerms = TermCount(LINDORA_SEED_TERMS);

    // first start: the state directory gets the seed
    {
        auto dictd = start("lindora-dictd");
        // The first start copies the seed and builds its substring index before it listens:
        // a few seconds on an idle machine, more while other tests load it.
        ASSERT_GT(dictd->waitUntilListening(std::chrono::seconds(90)), 0);
        EXPECT_TRUE(dictd->waitForLogLines("created from " + at("share/lindora/terms.sqlite").string(), 1));
        EXPECT_EQ(dictd->stop(SIGTERM), 0);
    }
    EXPECT_EQ(TermCount(database), seedTerms);

    // the team adds a term; later starts of either service keep it
    ASSERT_EQ(RunSql(database, "INSERT INTO 词汇表(单词,词义,语种,类别,地域) "
                               "VALUES('lindoraterm','林朵拉术语','英语','通用','中国大陆')"),
              "");
    {
        auto dictd = start("lindora-dictd");
        ASSERT_GT(dictd->waitUntilListening(), 0);
        EXPECT_EQ(dictd->stop(SIGTERM), 0);
        for (const auto& line : dictd->logLines()) {
            EXPECT_EQ(line.find("created from"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(TermCount(database), seedTerms + 1);

    auto translated = start("lindora-translated");
    const int port = translated->waitUntilListening(std::chrono::seconds(60));
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    const auto reply =
        client.Post("/langtext", "text=lindoraterm&lan=lienzh", "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "林朵拉术语");
    EXPECT_EQ(translated->stop(SIGTERM), 0);
}

// The installed program starts from the installed tree (its libraries, its compiled-in
// artwork, the offscreen platform) and keeps its window open until it is ended; the
// pictures of its pages come from the developer tool lindora-screenshots, which is
// not installed.
TEST_F(InstallTree, InstalledProgramStartsAndKeepsRunning)
{
    const fs::path runtime = s_dir->path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const ShellResult run =
        Shell("cd / && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + ShellQuote(runtime.string()) +
              " XDG_CONFIG_HOME=" + ShellQuote((s_dir->path() / "config").string()) +
              " LINDORA_CONFIG=" + ShellQuote((s_dir->path() / "none.ini").string()) + " timeout 5 " +
              ShellQuote(at("bin/lindora").string()));
    EXPECT_EQ(run.status, 124) << "ended before the time-out: " << run.output; // timeout's own status
    for (const char* complaint : {"annot ", "ould not", "rror", "arning"}) {
        EXPECT_EQ(run.output.find(complaint), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace lindora::test
