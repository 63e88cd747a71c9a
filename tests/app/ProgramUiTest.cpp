// The built program itself: one instance per program directory name.
#include "testsupport/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace lindora {
namespace {

const std::filesystem::path kProgram = std::filesystem::path(LINDORA_BINARY_DIR) / "src/app/lindora";

TEST(ProgramTest, ASecondInstanceEndsAtOnceAndSilently)
{
    if (!std::filesystem::exists(kProgram)) {
        GTEST_SKIP() << "the program is not built: " << kProgram;
    }
    test::TempDir dir;
    // Its own lock directory and a configuration whose services nobody serves.
    const std::string config =
        dir.write("lindora.ini", "[server]\naddress = 127.0.0.1\n[dictionary]\nport = 0\n");
    std::filesystem::create_directory(dir.path() / "runtime");
    std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.file("runtime")));
    env.insert(QStringLiteral("LINDORA_CONFIG"), QString::fromStdString(config));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(kProgram.string()), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first one holds the lock once its lock file is there.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::filesystem::exists(dir.path() / "runtime/lindora/app"); }, 10000));
    QTest::qWait(300);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(kProgram.string()), {});
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

} // namespace
} // namespace lindora
