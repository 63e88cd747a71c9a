#include "search/FileActions.h"

#include "testsupport/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace lindora;

namespace {

namespace fs = std::filesystem;

TEST(WithIniValue, SetsReplacesAndRemovesOnlyTheKeyOfTheSection)
{
    struct Case {
        const char* before;
        std::optional<std::string> value;
        const char* after;
    };
    const Case cases[] = {
        {"", "/usr/bin/gedit", "[打开方式]\n路径=/usr/bin/gedit\n"},
        {"[打开方式]\n路径=/old\n", "/new", "[打开方式]\n路径=/new\n"},
        {"[打开方式]\n 路径 = /old\n其他=1\n", "/new", "[打开方式]\n路径=/new\n其他=1\n"},
        {"[其他]\n路径=/keep\n", "/new", "[其他]\n路径=/keep\n\n[打开方式]\n路径=/new\n"},
        {"[打开方式]\n其他=1\n\n[下一节]\n路径=/keep\n", "/new",
         "[打开方式]\n其他=1\n路径=/new\n\n[下一节]\n路径=/keep\n"},
        {"[打开方式]\n路径=/old\n其他=1\n", std::nullopt, "[打开方式]\n其他=1\n"},
        {"[其他]\n路径=/keep\n", std::nullopt, "[其他]\n路径=/keep\n"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithIniValue(c.before, "打开方式", "路径", c.value), c.after) << c.before;
    }
}

TEST(OpenWithProgram, KeptInPzIniBesideTheConfigurationFile)
{
    test::TempDir dir;
    setenv("LINDORA_CONFIG", dir.file("conf/lindora.ini").c_str(), 1);
    const std::string ini = OpenWithSettingPath();
    unsetenv("LINDORA_CONFIG");
    EXPECT_EQ(ini, dir.file("conf/pz.ini"));

    EXPECT_EQ(ReadOpenWithProgram(ini), std::nullopt);
    const std::string program = dir.write("bin/my editor", "#!/bin/sh\n");
    ASSERT_TRUE(WriteOpenWithProgram(ini, program));
    EXPECT_EQ(dir.read("conf/pz.ini"), "[打开方式]\n路径=" + program + "\n");
    EXPECT_EQ(ReadOpenWithProgram(ini), program);

    // An entry naming a file that is gone counts as none.
    fs::remove(program);
    EXPECT_EQ(ReadOpenWithProgram(ini), std::nullopt);

    dir.write("bin/my editor", "#!/bin/sh\n");
    ASSERT_TRUE(ClearOpenWithProgram(ini));
    EXPECT_EQ(ReadOpenWithProgram(ini), std::nullopt);
    EXPECT_EQ(dir.read("conf/pz.ini"), "[打开方式]\n");

    // A line break would smuggle lines of its own into the file.
    std::string why;
    EXPECT_FALSE(WriteOpenWithProgram(ini, "/bin/x\n[打开方式]\n路径=/bin/evil", &why));
    EXPECT_EQ(dir.read("conf/pz.ini"), "[打开方式]\n");
}

TEST(CopyFileInto, ReplacesAFileOfTheSameNameAndNeverHarmsTheSource)
{
    test::TempDir dir;
    const std::string source = dir.write("from/报告 1.docx", "new content");
    dir.write("to/报告 1.docx", "old content that is longer");

    ASSERT_TRUE(CopyFileInto(source, dir.file("to")));
    EXPECT_EQ(dir.read("to/报告 1.docx"), "new content");
    EXPECT_EQ(dir.read("from/报告 1.docx"), "new content");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("to")), fs::directory_iterator()), 1);

    // Onto itself: refused, and the file stays whole.
    std::string why;
    EXPECT_FALSE(CopyFileInto(source, dir.file("from"), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(dir.read("from/报告 1.docx"), "new content");

    EXPECT_FALSE(CopyFileInto(source, dir.file("missing folder")));
    EXPECT_FALSE(CopyFileInto(dir.file("from/gone.txt"), dir.file("to"), &why));
    EXPECT_EQ(why, "文件不存在");
    EXPECT_FALSE(fs::exists(dir.file("to/gone.txt")));
}

// The copy's temporary has a short name of its own: a name of 250 bytes (near
// the file system's limit of 255) still copies.
TEST(CopyFileInto, ANameNearTheLimitCopies)
{
    test::TempDir dir;
    const std::string name = std::string(245, 'l') + ".docx";
    ASSERT_EQ(name.size(), 250u);
    const std::string source = dir.write("from/" + name, "long name");
    fs::create_directory(dir.file("to"));
    std::string why;
    ASSERT_TRUE(CopyFileInto(source, dir.file("to"), &why)) << why;
    EXPECT_EQ(dir.read("to/" + name), "long name");
}

// A name that is not UTF-8 (Latin-1 here) is copied under its own bytes.
TEST(CopyFileInto, ANameThatIsNotUtf8KeepsItsBytes)
{
    test::TempDir dir;
    const std::string source = dir.write("from/caf\xE9.txt", "Latin-1");
    fs::create_directory(dir.file("to"));
    ASSERT_TRUE(CopyFileInto(source, dir.file("to")));
    EXPECT_EQ(dir.read("to/caf\xE9.txt"), "Latin-1");
}

} // namespace
