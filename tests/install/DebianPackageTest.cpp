// cpack -G DEB from the build tree: what the package holds, what it declares, its
// maintainer scripts, and units that name the system's paths.
#include "InstallSupport.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace lindora::test {
namespace {

namespace fs = std::filesystem;

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        s_build = Shell("cd " + ShellQuote(LINDORA_BINARY_DIR) + " && " + ShellQuote(LINDORA_CPACK) +
                        " -G DEB -B " + ShellQuote(s_dir->file("out")));
        for (const auto& entry : fs::directory_iterator(s_dir->path() / "out")) {
            if (entry.path().extension() == ".deb") {
                s_package = entry.path();
            }
        }
        if (!s_package.empty()) {
            Shell("dpkg-deb -x " + ShellQuote(s_package.string()) + " " + ShellQuote(s_dir->file("root")));
            Shell("dpkg-deb -e " + ShellQuote(s_package.string()) + " " + ShellQuote(s_dir->file("control")));
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override { ASSERT_FALSE(s_package.empty()) << s_build.output; }

    static std::string field(const std::string& name)
    {
        ShellResult value = Shell("dpkg-deb -f " + ShellQuote(s_package.string()) + " " + name);
        while (!value.output.empty() && value.output.back() == '\n') {
            value.output.pop_back();
        }
        return value.output;
    }

    static std::unique_ptr<TempDir> s_dir;
    static ShellResult s_build;
    static fs::path s_package;
};

std::unique_ptr<TempDir> DebianPackage::s_dir;
ShellResult DebianPackage::s_build;
fs::path DebianPackage::s_package;

TEST_F(DebianPackage, HoldsTheProgramTheServicesAndTheirFilesUnderTheSystemPaths)
{
    EXPECT_TRUE(s_package.filename().string().starts_with("lindora_")) << s_package;
    const ShellResult listing = Shell("dpkg-deb -c " + ShellQuote(s_package.string()));
    ASSERT_EQ(listing.status, 0) << listing.output;
    for (const char* path : {
             "./usr/bin/lindora\n",
             "./usr/bin/lindora-dictd\n",
             "./usr/bin/lindora-translated\n",
             "./usr/share/applications/lindora.desktop\n",
             "./usr/share/icons/hicolor/48x48/apps/lindora.png\n",
             "./usr/share/icons/hicolor/256x256/apps/lindora.png\n",
             "./usr/share/icons/hicolor/scalable/apps/lindora.svg\n",
             "./usr/share/lindora/terms.sqlite\n",
             "./usr/share/doc/lindora/README.md\n",
             "./usr/share/doc/lindora/CC-CEDICT-CREDIT.txt\n",
             "./usr/lib/systemd/system/lindora-dictd.service\n",
             "./usr/lib/systemd/system/lindora-translated.service\n",
             "./etc/default/lindora-dictd\n",
             "./etc/default/lindora-translated\n",
         }) {
        EXPECT_NE(listing.output.find(path), std::string::npos) << path;
    }
    // nothing from the build tree's tests, benchmarks or a /usr/local prefix
    for (const char* stray : {"/usr/local", "_tests", "bench_", "/include/"}) {
        EXPECT_EQ(listing.output.find(stray), std::string::npos) << stray;
    }
    // the seed is whole; the programs are stripped
    EXPECT_EQ(ReadFile(s_dir->path() / "root/usr/share/lindora/terms.sqlite"), ReadFile(LINDORA_SEED_TERMS));
    const ShellResult kind = Shell("file " + ShellQuote(s_dir->file("root/usr/bin/lindora")));
    EXPECT_NE(kind.output.find(", stripped"), std::string::npos) << kind.output;
}

TEST_F(DebianPackage, DeclaresWhatItNeedsRecommendsAndSuggests)
{
    EXPECT_EQ(field("Package"), "lindora");
    EXPECT_FALSE(field("Version").empty());
    EXPECT_EQ(field("Architecture") + "\n", Shell("dpkg --print-architecture").output);
    // from the shared libraries the programs link (dpkg-shlibdeps), plus a font for the captions
    const std::string depends = field("Depends");
    for (const char* package :
         {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libsqlite3-0",
          "libcurl4", "libssl3", "libzip4", "libxml2", "libmicrohttpd12", "fonts-wqy-zenhei | fonts-noto-cjk"}) {
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    }
    EXPECT_EQ(field("Recommends"), "wv, libreoffice-writer-nogui, fonts-hanazono");
    EXPECT_EQ(field("Suggests"), "catdoc");
}

TEST_F(DebianPackage, MaintainerScriptsRefreshTheCachesAndKeepTheSettings)
{
    const fs::path postinst = s_dir->path() / "control/postinst";
    const std::string script = ReadFile(postinst);
    EXPECT_NE(script.find("update-desktop-database -q /usr/share/applications"), std::string::npos) << script;
    EXPECT_NE(script.find("gtk-update-icon-cache -q -t -f /usr/share/icons/hicolor"), std::string::npos)
        << script;
    EXPECT_NE(fs::status(postinst).permissions() & fs::perms::owner_exec, fs::perms::none);
    for (const char* name : {"postinst", "prerm", "postrm"}) {
        const ShellResult syntax = Shell("sh -n " + ShellQuote(s_dir->file("control/" + std::string(name))));
        EXPECT_EQ(syntax.status, 0) << name << syntax.output;
    }
    // an administrator's settings survive upgrades
    const std::string conffiles = ReadFile(s_dir->path() / "control/conffiles");
    EXPECT_NE(conffiles.find("/etc/default/lindora-dictd"), std::string::npos) << conffiles;
    EXPECT_NE(conffiles.find("/etc/default/lindora-translated"), std::string::npos) << conffiles;
}

TEST_F(DebianPackage, UnitsNameTheSystemPathsAndPassSystemdVerify)
{
    const fs::path root = s_dir->path() / "root";
    fs::create_directories(s_dir->path() / "verify");
    std::vector<fs::path> units;
    for (const std::string unit : {"lindora-dictd", "lindora-translated"}) {
        std::string text = ReadFile(root / ("usr/lib/systemd/system/" + unit + ".service"));
        EXPECT_TRUE(UnitSetting(text, "ExecStart").starts_with("/usr/bin/" + unit + " ")) << text;
        EXPECT_NE(text.find(" --seed /usr/share/lindora/terms.sqlite"), std::string::npos) << text;
        EXPECT_EQ(UnitSetting(text, "EnvironmentFile"), "-/etc/default/" + unit);
        EXPECT_NE(ReadFile(root / ("etc/default/" + unit)).find("_ADDRESS=127.0.0.1\n"), std::string::npos);

        // verified with its program read from the unpacked package (systemd-analyze --root
        // would need a whole system under the root)
        const std::string program = "ExecStart=/usr/bin/";
        text.replace(text.find(program), program.size(), "ExecStart=" + (root / "usr/bin/").string());
        units.push_back(s_dir->path() / "verify" / (unit + ".service"));
        std::ofstream(units.back()) << text;
    }
    const ShellResult verify = VerifyUnits(units);
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

} // namespace
} // namespace lindora::test
