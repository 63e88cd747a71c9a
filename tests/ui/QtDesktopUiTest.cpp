// The desktop opener as the program runs it, with stand-ins of xdg-open on PATH: a
// failure reaches the caller with its reason, a success says nothing.
#include "testsupport/TempDir.h"
#include "ui/QtDesktop.h"

#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace lindora {
namespace {

namespace fs = std::filesystem;

// PATH holds only the test's folder while the object lives.
class OnlyOnPath final {
public:
    explicit OnlyOnPath(const fs::path& folder) : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", QByteArray::fromStdString(folder.string()));
    }
    ~OnlyOnPath() { qputenv("PATH", m_old); }
    OnlyOnPath(const OnlyOnPath&) = delete;
    OnlyOnPath& operator=(const OnlyOnPath&) = delete;

private:
    QByteArray m_old;
};

void writeOpener(const test::TempDir& dir, const std::string& script)
{
    const std::string path = dir.write("bin/xdg-open", "#!/bin/sh\n" + script);
    fs::permissions(path, fs::perms::owner_all);
}

// Opens the folder and waits a moment for the opener's answer; nullopt when it said nothing.
std::optional<std::string> openAndWait(const std::string& folder, int ms = 5000)
{
    std::optional<std::string> reason;
    QtDesktop().openFolder(folder, [&reason](const std::string& why) { reason = why; });
    QTest::qWaitFor([&] { return reason.has_value(); }, ms);
    return reason;
}

TEST(QtDesktopTest, WithoutAnOpenerTheReasonComesAtOnce)
{
    test::TempDir dir;
    fs::create_directories(dir.path() / "bin");
    const OnlyOnPath path(dir.path() / "bin");
    std::optional<std::string> reason;
    QtDesktop().openFolder(dir.path().string(), [&reason](const std::string& why) { reason = why; });
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("xdg-utils"), std::string::npos) << *reason;
}

TEST(QtDesktopTest, AnOpenerThatGivesUpIsReportedWithItsOwnWords)
{
    test::TempDir dir;
    writeOpener(dir, "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    const OnlyOnPath path(dir.path() / "bin");
    const std::optional<std::string> reason = openAndWait(dir.path().string());
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, "系统中没有可以打开它的程序：xdg-open: no method available for opening '" +
                           dir.path().string() + "'");
}

TEST(QtDesktopTest, AnOpenerThatSucceedsSaysNothingAndGetsThePath)
{
    test::TempDir dir;
    writeOpener(dir, "printf '%s' \"$1\" > \"${0%/*}/opened\"\n");
    const OnlyOnPath path(dir.path() / "bin");
    const std::string folder = (dir.path() / "带 空格").string();
    fs::create_directories(folder);
    EXPECT_EQ(openAndWait(folder, 1500), std::nullopt);
    EXPECT_EQ(dir.read("bin/opened"), folder);
}

} // namespace
} // namespace lindora
