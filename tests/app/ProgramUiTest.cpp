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

// Its own lock directory and a configuration whose services nobody serves.
QProcessEnvironment programEnvironment(const test::TempDir& dir)
{
    const std::string config =
        dir.write("lindora.ini", "[server]\naddress = 127.0.0.1\n[dictionary]\nport = 0\n");
    std::filesystem::create_directory(dir.path() / "runtime");
    std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.file("runtime")));
    env.insert(QStringLiteral("LINDORA_CONFIG"), QString::fromStdString(config));
    return env;
}

void endProgram(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

TEST(ProgramTest, ASecondInstanceEndsAtOnceAndSilently)
{
    if (!std::filesystem::exists(kProgram)) {
        GTEST_SKIP() << "the program is not built: " << kProgram;
    }
    test::TempDir dir;
    const QProcessEnvironment env = programEnvironment(dir);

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
    endProgram(first);
}

// Launchers pass arguments of their own (a file, an option): the program starts
// all the same and says nothing about them.
TEST(ProgramTest, UnknownArgumentsAreIgnored)
{
    if (!std::filesystem::exists(kProgram)) {
        GTEST_SKIP() << "the program is not built: " << kProgram;
    }
    test::TempDir dir;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(dir));
    program.start(QString::fromStdString(kProgram.string()),
                  {QStringLiteral("--unknown-option"), QStringLiteral("-x"), QStringLiteral("文件.doc")});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_FALSE(program.waitForFinished(3000)) << "ended with " << program.exitCode();
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_FALSE(program.readAllStandardError().contains("nknown option"));
    endProgram(program);
}

} // namespace
} // namespace lindora
