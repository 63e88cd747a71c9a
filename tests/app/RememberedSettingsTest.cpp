// state.ini: what is kept, what is left out, and what a bad file gives.
#include "app/RememberedSettings.h"

#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace lindora {
namespace {

// The lines the loader writes on stderr while fn runs.
template <typename Fn> std::string stderrOf(Fn fn)
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

int lineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RememberedSettings, ChoicesComeBackAndDefaultsAreLeftOut)
{
    test::TempDir dir;
    const std::string path = StatePathBeside(dir.file("config/lindora.ini"));
    EXPECT_EQ(path, dir.file("config/state.ini"));
    std::filesystem::create_directories(dir.path() / "导出/文本");
    std::filesystem::create_directories(dir.path() / "summary");

    RememberedSettings chosen;
    chosen.textExportDirectory = dir.file("导出/文本");
    chosen.summaryExportDirectory = dir.file("summary");
    chosen.previewLength = 1200;
    chosen.summaryLength = 5000;
    chosen.translationMode = kSentenceMode;
    chosen.serverAddress = "192.168.1.20";
    // The folder of the state file is made when missing.
    ASSERT_TRUE(SaveRememberedSettings(path, chosen, "127.0.0.1"));
    std::string loadErrors;
    RememberedSettings loaded;
    loadErrors = stderrOf([&] { loaded = LoadRememberedSettings(path); });
    EXPECT_EQ(loaded, chosen);
    EXPECT_EQ(loadErrors, "");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // Defaults, and the configured address, are not written, so they follow the
    // defaults of a later start.
    RememberedSettings defaults;
    defaults.serverAddress = "10.0.0.5";
    ASSERT_TRUE(SaveRememberedSettings(path, defaults, "10.0.0.5"));
    const std::string text = dir.read("config/state.ini");
    EXPECT_EQ(text.find("length"), std::string::npos) << text;
    EXPECT_EQ(text.find("server_address"), std::string::npos) << text;
    EXPECT_EQ(text.find("directory"), std::string::npos) << text;
    EXPECT_EQ(LoadRememberedSettings(path), RememberedSettings());

    // A directory that has gone since is dropped at start; the others stay.
    ASSERT_TRUE(SaveRememberedSettings(path, chosen, "127.0.0.1"));
    std::filesystem::remove(dir.path() / "summary");
    loaded = LoadRememberedSettings(path);
    EXPECT_EQ(loaded.textExportDirectory, chosen.textExportDirectory);
    EXPECT_EQ(loaded.summaryExportDirectory, "");
    EXPECT_EQ(loaded.previewLength, 1200);
}

TEST(RememberedSettings, MissingUnreadableOrMalformedFilesGiveTheDefaultsAndOneLine)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* content; // nullptr: no file; "<dir>": a folder in its place
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"a folder", "<dir>"},
        {"no equals sign", "[settings]\npreview_length = 1200\nsummary_length\n"},
        {"bad header", "[settings\npreview_length = 1200\n"},
        {"length no item shows", "[settings]\npreview_length = 1200\nsummary_length = 3333\n"},
        {"length not a number", "[settings]\npreview_length = 12OO\n"},
        {"unknown mode", "[settings]\npreview_length = 1200\ntranslation_mode = fast\n"},
        {"address with a command", "[settings]\npreview_length = 1200\nserver_address = 1.2.3.4; reboot\n"},
        {"address out of range", "[settings]\nserver_address = 1.2.3.256\n"},
        {"empty key", "[settings]\n= 5\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + "/state.ini");
        std::filesystem::create_directories(dir.path() / c.name);
        if (c.content && std::string(c.content) == "<dir>")
            std::filesystem::create_directory(path);
        else if (c.content)
            dir.write(std::string(c.name) + "/state.ini", c.content);
        RememberedSettings loaded;
        const std::string errors = stderrOf([&] { loaded = LoadRememberedSettings(path); });
        EXPECT_EQ(loaded, RememberedSettings()) << c.name;
        EXPECT_EQ(lineCount(errors), 1) << c.name << ": " << errors;
        EXPECT_NE(errors.find(path), std::string::npos) << c.name << ": " << errors;
        // The line names the file and the reason, never the content.
        EXPECT_EQ(errors.find("reboot"), std::string::npos) << errors;
    }
}

TEST(RememberedSettings, CommentsOtherSectionsAndUnknownKeysAreFine)
{
    test::TempDir dir;
    const std::string path =
        dir.write("state.ini", "\xEF\xBB\xBF; comment\n# another\n\n[window]\nwidth = 3\r\n"
                               "[settings]\r\n  summary_length =  1500 \r\nfuture_key = x\n");
    RememberedSettings loaded;
    const std::string errors = stderrOf([&] { loaded = LoadRememberedSettings(path); });
    EXPECT_EQ(errors, "");
    EXPECT_EQ(loaded.summaryLength, 1500);
    EXPECT_EQ(loaded.previewLength, 800);

    // An empty file is no settings, not an error.
    const std::string empty = dir.write("empty/state.ini", "");
    EXPECT_EQ(stderrOf([&] { loaded = LoadRememberedSettings(empty); }), "");
    EXPECT_EQ(loaded, RememberedSettings());
}

TEST(RememberedSettings, AValueThatCannotBeWrittenOnOneLineIsNotKept)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "a\nb");
    RememberedSettings chosen;
    chosen.textExportDirectory = dir.file("a\nb");
    chosen.previewLength = 400;
    const std::string path = dir.file("state.ini");
    ASSERT_TRUE(SaveRememberedSettings(path, chosen, "127.0.0.1"));
    RememberedSettings loaded;
    EXPECT_EQ(stderrOf([&] { loaded = LoadRememberedSettings(path); }), "");
    EXPECT_EQ(loaded.textExportDirectory, "");
    EXPECT_EQ(loaded.previewLength, 400);

    // A state file whose folder cannot be made gives the reason (the settings
    // page shows it in its status bar), not a throw.
    dir.write("file", "x");
    std::string why;
    EXPECT_FALSE(SaveRememberedSettings(dir.file("file/state.ini"), chosen, "127.0.0.1", &why));
    EXPECT_EQ(why, "路径中有一项不是文件夹");
}

} // namespace
} // namespace lindora
