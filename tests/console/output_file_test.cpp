// Output files as the user names them: a new or regular file appears whole
// and keeps what it had, a link is followed, a device or FIFO is written
// through and stays what it was, and nothing is left under a temporary name.
#include "output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Takes output files through their life in a real folder made for each test: begin a name, then
// commit its text or abandon it, and look at what is on disk. The checks cover content, the names
// left in the folder and, outside Windows, mode, inode and file type. Since Names lists temporary
// files too, comparing it with the one expected name shows that nothing was left behind. Read
// works in binary, so line ends compare byte for byte, and returns an empty string for a file that
// cannot be opened.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before a test goes on.
void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock's count makes the name differ from one test to the next, so that no test sees
        // another's files.
        folder = fs::temp_directory_path() /
            ("output-file-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directory(folder);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test at once, perhaps with a file begun but not finished; that
        // is dropped before its folder goes. The error_code overload below keeps a failed removal
        // from throwing.
        AbandonAllOutputFiles();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The names in the folder, temporary ones included.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to be comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

TEST_F(OutputFileTest, NewFileAppearsWholeOnlyWhenCommitted)
{
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(PathOf("new.csv"), file, why)) << why;
    EXPECT_FALSE(IsStandardOutput(file));
    EXPECT_FALSE(fs::exists(folder / "new.csv")) << "visible before it is whole";
    ASSERT_TRUE(CommitOutputFile(file, "a,b\n1,2\n", why)) << why;
    EXPECT_EQ(Read(folder / "new.csv"), "a,b\n1,2\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"new.csv"});
}

TEST_F(OutputFileTest, AbandonedLeavesTheOldFileAndNothingElse)
{
    Write(folder / "kept.csv", "old\n");
    // First the one file is abandoned, then all of them at once. The second pass also relies on
    // the first having left the old file in place.
    for (const bool all : {false, true}) {
        OutputFile file;
        std::string why;
        ASSERT_TRUE(BeginOutputFile(PathOf("kept.csv"), file, why)) << why;
        if (all) {
            AbandonAllOutputFiles(); // as Ctrl-C does
        } else {
            AbandonOutputFile(file);
        }
        EXPECT_EQ(Read(folder / "kept.csv"), "old\n");
        EXPECT_EQ(Names(), std::vector<std::string>{"kept.csv"});
    }
}

TEST_F(OutputFileTest, RefusalsNameTheRealReasonBeforeAnyWriting)
{
    fs::create_directory(folder / "folder");
    OutputFile file;
    std::string why;
    EXPECT_FALSE(BeginOutputFile(PathOf("folder"), file, why));
    EXPECT_FALSE(why.empty());
    // Cleared so that the next check cannot pass on the reason left by the first refusal.
    why.clear();
    EXPECT_FALSE(BeginOutputFile(PathOf("missing/samples.csv"), file, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(OutputFileTest, DashIsStandardOutput)
{
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile("-", file, why)) << why;
    EXPECT_TRUE(IsStandardOutput(file));
    AbandonOutputFile(file);
    EXPECT_TRUE(Names().empty());
}

#ifdef _WIN32

TEST_F(OutputFileTest, NulIsWrittenThrough)
{
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile("NUL", file, why)) << why;
    ASSERT_TRUE(CommitOutputFile(file, "a\n", why)) << why;
}

TEST_F(OutputFileTest, ReplacesAnExistingFileWhole)
{
    // Longer than the new text, so that writing over it without truncating would leave a tail that
    // the comparison finds.
    Write(folder / "old.csv", "a much longer old text\n");
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(PathOf("old.csv"), file, why)) << why;
    ASSERT_TRUE(CommitOutputFile(file, "new\n", why)) << why;
    EXPECT_EQ(Read(folder / "old.csv"), "new\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"old.csv"});
}

#else

TEST_F(OutputFileTest, ReplacedFileKeepsItsMode)
{
    Write(folder / "old.csv", "a much longer old text\n");
    // A new file usually gets 0644 and one from mkstemp 0600, so 0640 shows that the mode was
    // carried over from the old file.
    ASSERT_EQ(chmod(PathOf("old.csv").c_str(), 0640), 0);
    struct stat before { };
    ASSERT_EQ(stat(PathOf("old.csv").c_str(), &before), 0);
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(PathOf("old.csv"), file, why)) << why;
    ASSERT_TRUE(CommitOutputFile(file, "new\n", why)) << why;
    struct stat after { };
    ASSERT_EQ(stat(PathOf("old.csv").c_str(), &after), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced whole";
    EXPECT_EQ(Read(folder / "old.csv"), "new\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"old.csv"});
}

TEST_F(OutputFileTest, LinkIsFollowedAndItsTargetReplaced)
{
    fs::create_directory(folder / "real");
    Write(folder / "real" / "target.csv", "old\n");
    // A relative link, and one to a target that does not exist yet.
    fs::create_symlink("real/target.csv", folder / "link.csv");
    // A relative target counts from the link's folder, not from the working directory. Here the
    // commit has to create the file the link names.
    fs::create_symlink("real/later.csv", folder / "dangling.csv");
    for (const char* name : {"link.csv", "dangling.csv"}) {
        OutputFile file;
        std::string why;
        ASSERT_TRUE(BeginOutputFile(PathOf(name), file, why)) << why;
        // Each link writes its own name, so the targets checked below show which link led to them.
        ASSERT_TRUE(CommitOutputFile(file, std::string(name) + "\n", why)) << why;
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name << " was renamed over";
        EXPECT_EQ(Read(folder / name), std::string(name) + "\n");
    }
    EXPECT_EQ(Read(folder / "real" / "target.csv"), "link.csv\n");
    EXPECT_EQ(Read(folder / "real" / "later.csv"), "dangling.csv\n");
}

TEST_F(OutputFileTest, FifoIsWrittenThrough)
{
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until someone opens it for reading, so the reader needs
    // its own thread, started first. Its Read ends when the writer closes.
    std::thread reader([&] { received = Read(folder / "fifo"); });
    OutputFile file;
    std::string why;
    // Results are only stored until the join: an ASSERT returning earlier would destroy a joinable
    // thread, which ends the whole program.
    const bool begun = BeginOutputFile(PathOf("fifo"), file, why); // waits for the reader
    const bool committed = begun && CommitOutputFile(file, "through\n", why);
    reader.join();
    ASSERT_TRUE(committed) << why;
    EXPECT_EQ(received, "through\n");
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    EXPECT_EQ(Names(), std::vector<std::string>{"fifo"});
}

// A full device stays a device and its error is its own. As root a private
// node is used, so that a fault here cannot replace the machine's /dev/full.
TEST_F(OutputFileTest, DeviceStaysADeviceAndItsErrorIsNamed)
{
    std::string full = "/dev/full";
    if (geteuid() == 0) {
        full = PathOf("full");
        // Character device 1, 7 is what Linux uses for /dev/full; creating such a node needs
        // root's rights.
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    }
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(full, file, why)) << why;
    // Opening the full device succeeds and only writing fails, so the error has to come from the
    // commit, with the system's own text for ENOSPC.
    EXPECT_FALSE(CommitOutputFile(file, "a\n", why));
    EXPECT_EQ(why, std::strerror(ENOSPC));
    struct stat status { };
    ASSERT_EQ(stat(full.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    if (geteuid() == 0) {
        EXPECT_EQ(Names(), std::vector<std::string>{"full"});
    }
}

TEST_F(OutputFileTest, UnwritableFileGivesItsOwnReason)
{
    // /proc/version cannot be written: its own refusal, not a temporary
    // name's "No such file or directory".
    OutputFile file;
    std::string why;
    const bool begun = BeginOutputFile("/proc/version", file, why);
    // The refusal may come at the opening or at the writing; either will do, as long as a reason
    // is given.
    const bool committed = begun && CommitOutputFile(file, "a\n", why);
    EXPECT_FALSE(committed);
    EXPECT_NE(why, std::strerror(ENOENT));
    EXPECT_FALSE(why.empty());
}

#endif

} // namespace
