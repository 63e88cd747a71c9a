// The one file writer: whole or not at all, the previous file kept on any failure.
#include "support/AtomicFile.h"

#include "support/RegularFile.h"
#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lindora {
namespace {

namespace fs = std::filesystem;

// The names in the folder, so a test sees any temporary left behind.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, so comparisons do not depend on the order the directory iterator happens to return.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheWholeFileAndKeepsItsPermissions)
{
    test::TempDir dir;
    // The earlier content is longer than the new one, so a leftover tail would show up in the read
    // below.
    const std::string target = dir.write("result.doc", "an earlier, much longer content");
    ::chmod(target.c_str(), 0640);
    std::string why;
    ASSERT_TRUE(WriteFileAtomically(target, "new", &why)) << why;
    EXPECT_EQ(dir.read("result.doc"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, which must still be the 0640 set before the write.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the target is left, so a successful write leaves no temporary behind.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"result.doc"});

    // A new file, empty content included.
    ASSERT_TRUE(WriteFileAtomically(dir.file("empty.doc"), ""));
    EXPECT_TRUE(fs::is_regular_file(dir.file("empty.doc")));
    EXPECT_EQ(fs::file_size(dir.file("empty.doc")), 0u);
}

TEST(AtomicFile, ANameNearTheLimitStillFits)
{
    // The temporary's short name never makes a long target name too long.
    test::TempDir dir;
    // A temporary named by adding to this name could pass the usual 255-byte name limit, so the
    // write only succeeds if the temporary's name is short.
    const std::string name = std::string(246, 'n') + ".doc"; // 250 bytes
    ASSERT_TRUE(WriteFileAtomically(dir.file(name), "content"));
    EXPECT_EQ(dir.read(name), "content");
    std::string why;
    // 256 bytes is past the limit for the target itself, so the write is refused with the
    // name-too-long reason.
    EXPECT_FALSE(WriteFileAtomically(dir.file(std::string(256, 'n')), "x", &why));
    EXPECT_EQ(why, "文件名过长");
}

TEST(AtomicFile, ALinkStaysAndTheFileItNamesIsReplaced)
{
    test::TempDir dir;
    dir.write("real.ini", "old");
    fs::create_symlink(dir.file("real.ini"), dir.file("link.ini"));
    // Writing through the link replaces the content of the file it names and keeps the link itself
    // as a link.
    ASSERT_TRUE(WriteFileAtomically(dir.file("link.ini"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.ini")));
    EXPECT_EQ(dir.read("real.ini"), "new");
}

TEST(AtomicFile, RefusesWhatIsNoRegularFileAndLeavesNothingBehind)
{
    test::TempDir dir;
    fs::create_directory(dir.file("folder.doc"));
    const std::string fifo = test::MakeFifo(dir.file("pipe.doc"));
    // Each case pairs a path with the exact reason text expected; a missing parent folder and an
    // empty path give the same reason.
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {dir.file("folder.doc"), "是一个文件夹"},
        {fifo, "不是普通文件（管道）"},
        {dir.file("missing/x.doc"), "文件不存在"},
        {"", "文件不存在"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(WriteFileAtomically(c.path, "x", &why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder.doc")));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The refused writes created no temporary and left both the folder and the FIFO as they were.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder.doc", "pipe.doc"}));
}

TEST(AtomicFile, NothingIsReplacedUntilCommitAndAnAbandonedWriteLeavesNoTrace)
{
    test::TempDir dir;
    dir.write("a.doc", "old");
    {
        // The object writes into a temporary beside the target; leaving the scope without a commit
        // must discard it.
        AtomicFile file(dir.file("a.doc"));
        ASSERT_TRUE(file.write("half of the new"));
        EXPECT_EQ(dir.read("a.doc"), "old");
        // Two names exist while writing, so the temporary lives in the target's own folder.
        EXPECT_EQ(Names(dir.path()).size(), 2u); // a.doc and the temporary
    }
    EXPECT_EQ(dir.read("a.doc"), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.doc"});
}

// A disk that fills up during the write: a tmpfs of 64 KiB, mounted in a mount
// namespace of a child process of our own, so nothing outside the test sees it.
TEST(AtomicFile, AFullDiskKeepsThePreviousContent)
{
    test::TempDir dir;
    const std::string mountPoint = dir.file("disk");
    fs::create_directory(mountPoint);
    // The child cannot report through gtest, so it sends one result string through this pipe
    // instead.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        // _exit ends the child at once after reporting, so it never returns into the test runner
        // and runs the remaining tests a second time.
        auto say = [&](const std::string& text) {
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(0);
        };
        // A process that is not root needs a new user namespace to gain the right to mount; root
        // needs only the mount namespace.
        const bool root = ::geteuid() == 0;
        // Making "/" recursively private keeps the tmpfs mount from propagating back to the
        // parent's namespace. If any step fails, the test is skipped instead of failed.
        if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            say("skip: no private tmpfs here");
        const std::string target = mountPoint + "/result.doc";
        if (!WriteFileAtomically(target, "the good result of an earlier run"))
            say("fail: first write");
        // Most of the disk goes to another file, so the new content cannot fit.
        if (!WriteFileAtomically(mountPoint + "/filler", std::string(40 * 1024, 'f')))
            say("fail: filler");
        std::string why;
        // The new 48 KiB alone would fit, but not next to the 40 KiB filler and the old content,
        // all in 64 KiB. The write must therefore fail without touching the old file.
        const bool written = WriteFileAtomically(target, std::string(48 * 1024, 'n'), &why);
        std::string content;
        ReadRegularFile(target, content);
        std::string names;
        for (const auto& entry : fs::directory_iterator(mountPoint))
            names += entry.path().filename().string() + ";";
        // The report has the form "outcome|reason|content now on disk|names;", and the parent
        // splits it at the expected prefix.
        say(std::string(written ? "written" : "refused") + "|" + why + "|" + content + "|" + names);
    }
    ::close(report[1]);
    std::string said;
    char buffer[512];
    // Reading stops at end of file, which comes only when the child exits. This works because the
    // parent closed its own copy of the write end first.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (said.starts_with("skip"))
        GTEST_SKIP() << said;
    ASSERT_FALSE(said.starts_with("fail")) << said;
    // The write must be refused with the disk-full reason, and the earlier content must still be
    // there in full.
    const std::string expected = "refused|磁盘空间不足|the good result of an earlier run|";
    ASSERT_TRUE(said.starts_with(expected)) << said;
    // Only the two files: the temporary is gone.
    std::string names = said.substr(expected.size());
    // Directory order on tmpfs is not fixed, so both orders of the two remaining names are
    // accepted.
    EXPECT_TRUE(names == "filler;result.doc;" || names == "result.doc;filler;") << names;
}

TEST(AtomicFile, CopiesRegularFilesOnly)
{
    test::TempDir dir;
    // 3 << 20 is 3,145,728 bytes.
    dir.write("source.txt", std::string(3 << 20, 's')); // more than one piece of the copy
    dir.write("target.txt", "old");
    ASSERT_TRUE(CopyFileAtomically(dir.file("source.txt"), dir.file("target.txt")));
    EXPECT_EQ(dir.read("target.txt"), std::string(3 << 20, 's'));

    // A FIFO as the source is never opened (that would wait for a writer forever).
    const std::string fifo = test::MakeFifo(dir.file("pipe.txt"));
    const std::string socket = test::MakeSocketFile(dir.file("socket.txt"));
    // A FIFO source that was opened would block the call. The five-second bound catches that case
    // as a failure instead of a hang.
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_FALSE(CopyFileAtomically(fifo, dir.file("target.txt"), &why));
    EXPECT_EQ(why, "不是普通文件（管道）");
    EXPECT_FALSE(CopyFileAtomically(socket, dir.file("target.txt"), &why));
    EXPECT_EQ(why, "不是普通文件（套接字）");
    // /dev/zero is a character device; a copy from it would never reach an end.
    EXPECT_FALSE(CopyFileAtomically("/dev/zero", dir.file("target.txt"), &why));
    EXPECT_EQ(why, "不是普通文件（设备）");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // None of the refused copies touched the target left by the first copy.
    EXPECT_EQ(dir.read("target.txt"), std::string(3 << 20, 's'));
}

TEST(RegularFile, ReadsFilesAndLinksToThemWhole)
{
    test::TempDir dir;
    const std::string text = std::string(100000, 'a') + "end";
    dir.write("a.txt", text);
    fs::create_symlink(dir.file("a.txt"), dir.file("link.txt"));
    for (const char* name : {"a.txt", "link.txt"}) {
        std::string out, why;
        ASSERT_TRUE(ReadRegularFile(dir.file(name), out, &why)) << why;
        EXPECT_EQ(out, text);
        // The 100,003-byte result may have at most 64 bytes of unused capacity, which rules out a
        // buffer that grew by doubling.
        EXPECT_LE(out.capacity(), text.size() + 64) << "read into a buffer of the file's size";
    }
    std::string head;
    // The fourth argument limits the read to its first 4 bytes; nullptr means no reason is wanted.
    ASSERT_TRUE(ReadRegularFile(dir.file("a.txt"), head, nullptr, 4));
    EXPECT_EQ(head, "aaaa");
}

} // namespace
} // namespace lindora
