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
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Takes output files through their life: BeginOutputFile either refuses a name with a reason in
// `why` or fills an OutputFile, which then ends in CommitOutputFile with the whole text or is
// abandoned. The fixture gives each test a folder of its own, and listing that folder shows any
// temporary name left behind. On POSIX systems the inode number tells a file replaced whole from
// one rewritten in place. Some tests need root, or give it up for a while, because root is not
// held back by a folder's permissions.
std::string Read(const fs::path& path)
{
    // A file that cannot be opened reads as empty text, so a missing file and an empty one look
    // the same here. On a FIFO the open waits for a writer, and the read goes on until the writing
    // end is closed.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the next line sees all of it.
    std::ofstream(path, std::ios::binary) << text;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock's tick count sets this folder apart from those of other tests and earlier
        // runs.
        folder = fs::temp_directory_path() /
            ("output-file-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directory(folder);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test early, perhaps with an output still begun; it is given
        // up before its folder goes.
        AbandonAllOutputFiles();
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the teardown.
        fs::remove_all(folder, ignored);
    }
    // The names in the folder, temporary ones included.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order, so the names are sorted to compare with a
        // fixed list.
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
    ASSERT_TRUE(BeginOutputFile(PathOf("new.csv"), InPlace::Allowed, file, why)) << why;
    EXPECT_FALSE(IsStandardOutput(file));
    EXPECT_FALSE(fs::exists(folder / "new.csv")) << "visible before it is whole";
    ASSERT_TRUE(CommitOutputFile(file, "a,b\n1,2\n", why)) << why;
    EXPECT_EQ(Read(folder / "new.csv"), "a,b\n1,2\n");
    // The listing would also show a temporary file that outlived the commit.
    EXPECT_EQ(Names(), std::vector<std::string>{"new.csv"});
}

TEST_F(OutputFileTest, AbandonedLeavesTheOldFileAndNothingElse)
{
    Write(folder / "kept.csv", "old\n");
    // Both ways of giving up must leave the same result: the one file by its handle, then all
    // files at once.
    for (const bool all : {false, true}) {
        OutputFile file;
        std::string why;
        ASSERT_TRUE(BeginOutputFile(PathOf("kept.csv"), InPlace::Allowed, file, why)) << why;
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
    EXPECT_FALSE(BeginOutputFile(PathOf("folder"), InPlace::Allowed, file, why));
    EXPECT_FALSE(why.empty());
    // Cleared so that the next check proves the second refusal gave a reason of its own.
    why.clear();
    EXPECT_FALSE(BeginOutputFile(PathOf("missing/samples.csv"), InPlace::Allowed, file, why));
    EXPECT_FALSE(why.empty());
    // A missing parent folder is refused, not created on the way.
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// However a file is spelt, two names of it are one file; two files are not,
// nor two devices, which may take any number of outputs.
TEST_F(OutputFileTest, OneFileByAnyOfItsNames)
{
    Write(folder / "old.csv", "old\n");
    fs::create_directory(folder / "sub");
    const struct {
        std::string one;
        std::string other;
        bool same;
    } cases[] = {
        {PathOf("old.csv"), PathOf("old.csv"), true},
        {PathOf("old.csv"), (folder / "sub" / ".." / "old.csv").string(), true},
        {PathOf("new.csv"), (folder / "." / "new.csv").string(), true}, // not made yet
        {PathOf("old.csv"), PathOf("new.csv"), false},
        {PathOf("new.csv"), PathOf("sub/new.csv"), false},
#ifdef _WIN32
        {PathOf("old.csv"), PathOf("OLD.CSV"), true},
        {PathOf("new.csv"), PathOf("NEW.csv"), true},
        {"NUL", "NUL", false},
#else
        {"/dev/null", "/dev/null", false},
#endif
        {"-", "-", false},
    };
    for (const auto& check : cases) {
        OutputFile one;
        OutputFile other;
        std::string why;
        // Both names are begun before they are compared and neither is committed, so the rows with
        // new.csv compare files that do not exist yet.
        ASSERT_TRUE(BeginOutputFile(check.one, InPlace::Allowed, one, why)) << check.one << ": " << why;
        ASSERT_TRUE(BeginOutputFile(check.other, InPlace::Allowed, other, why)) << check.other << ": " << why;
        EXPECT_EQ(SameOutputFile(one, other), check.same) << check.one << " and " << check.other;
        // Given up before the next row, which may begin the same file again.
        AbandonOutputFile(one);
        AbandonOutputFile(other);
    }
#ifndef _WIN32
    fs::create_symlink("old.csv", folder / "link.csv");
    // The target's folder exists but the target does not, so the link has to be resolved without a
    // file at its end.
    fs::create_symlink("sub/later.csv", folder / "dangling.csv");
    for (const auto& [link, target] : {std::pair{"link.csv", "old.csv"}, std::pair{"dangling.csv", "sub/later.csv"}}) {
        OutputFile one;
        OutputFile other;
        std::string why;
        ASSERT_TRUE(BeginOutputFile(PathOf(link), InPlace::Allowed, one, why)) << why;
        ASSERT_TRUE(BeginOutputFile(PathOf(target), InPlace::Allowed, other, why)) << why;
        EXPECT_TRUE(SameOutputFile(one, other)) << link << " and " << target;
        AbandonOutputFile(one);
        AbandonOutputFile(other);
    }
#endif
    // Files were only begun and abandoned above, so the old text must still be there.
    EXPECT_EQ(Read(folder / "old.csv"), "old\n");
}

// Every output the program has, at once, each written whole.
TEST_F(OutputFileTest, FiveFilesAtOnce)
{
    std::vector<OutputFile> files(5);
    std::string why;
    // All five are begun before the first is committed, so their temporary names must not collide
    // in the one folder.
    for (std::size_t index = 0; index < files.size(); ++index) {
        ASSERT_TRUE(BeginOutputFile(PathOf("out" + std::to_string(index)), InPlace::Allowed, files[index], why))
            << index << ": " << why;
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        ASSERT_TRUE(CommitOutputFile(files[index], std::to_string(index), why)) << why;
        // Each file holds its own index, so two outputs that got mixed up would show.
        EXPECT_EQ(Read(folder / ("out" + std::to_string(index))), std::to_string(index));
    }
    EXPECT_EQ(Names().size(), files.size());
}

TEST_F(OutputFileTest, DashIsStandardOutput)
{
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile("-", InPlace::Allowed, file, why)) << why;
    EXPECT_TRUE(IsStandardOutput(file));
    // Abandoned rather than committed, so the test puts no text into its own standard output.
    AbandonOutputFile(file);
    EXPECT_TRUE(Names().empty());
}

#ifdef _WIN32

TEST_F(OutputFileTest, NulIsWrittenThrough)
{
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile("NUL", InPlace::Allowed, file, why)) << why;
    ASSERT_TRUE(CommitOutputFile(file, "a\n", why)) << why;
}

TEST_F(OutputFileTest, ReplacesAnExistingFileWhole)
{
    // Longer than the new text, so leftovers of the old contents would show in the comparison.
    Write(folder / "old.csv", "a much longer old text\n");
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(PathOf("old.csv"), InPlace::Allowed, file, why)) << why;
    ASSERT_TRUE(CommitOutputFile(file, "new\n", why)) << why;
    EXPECT_EQ(Read(folder / "old.csv"), "new\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"old.csv"});
}

#else

TEST_F(OutputFileTest, ReplacedFileKeepsItsMode)
{
    Write(folder / "old.csv", "a much longer old text\n");
    // Under the common umask 022 a new file would get 0644, so 0640 survives only if the mode is
    // carried over.
    ASSERT_EQ(chmod(PathOf("old.csv").c_str(), 0640), 0);
    struct stat before { };
    ASSERT_EQ(stat(PathOf("old.csv").c_str(), &before), 0);
    OutputFile file;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(PathOf("old.csv"), InPlace::Allowed, file, why)) << why;
    ASSERT_TRUE(CommitOutputFile(file, "new\n", why)) << why;
    struct stat after { };
    ASSERT_EQ(stat(PathOf("old.csv").c_str(), &after), 0);
    // The mask drops the file type bits and keeps the permissions with the set-ID and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The old file and its replacement exist side by side until the rename, so they cannot share
    // an inode number.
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
    // Relative targets count from the link's own folder, not from the working directory.
    fs::create_symlink("real/later.csv", folder / "dangling.csv");
    for (const char* name : {"link.csv", "dangling.csv"}) {
        OutputFile file;
        std::string why;
        ASSERT_TRUE(BeginOutputFile(PathOf(name), InPlace::Allowed, file, why)) << why;
        ASSERT_TRUE(CommitOutputFile(file, std::string(name) + "\n", why)) << why;
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name << " was renamed over";
        EXPECT_EQ(Read(folder / name), std::string(name) + "\n");
    }
    // Read by their own names, the targets show that the text went to the file behind each link
    // and not to a new file in the link's place.
    EXPECT_EQ(Read(folder / "real" / "target.csv"), "link.csv\n");
    EXPECT_EQ(Read(folder / "real" / "later.csv"), "dangling.csv\n");
}

TEST_F(OutputFileTest, FifoIsWrittenThrough)
{
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO waits for the other end, so reader and writer need a thread each.
    std::thread reader([&] { received = Read(folder / "fifo"); });
    OutputFile file;
    std::string why;
    const bool begun = BeginOutputFile(PathOf("fifo"), InPlace::Allowed, file, why); // waits for the reader
    // The results are kept and asserted only after the join: an ASSERT that returned here would
    // destroy a joinable thread, which ends the whole program.
    const bool committed = begun && CommitOutputFile(file, "through\n", why);
    reader.join();
    ASSERT_TRUE(committed) << why;
    EXPECT_EQ(received, "through\n");
    // Still a FIFO, so the text went through it and no regular file was renamed over it.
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
        // On Linux, character device 1:7 is the full device, so this node behaves as /dev/full
        // does.
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    }
    OutputFile file;
    std::string why;
    // Opening the device succeeds and only writing to it fails, so the error is due at the commit.
    ASSERT_TRUE(BeginOutputFile(full, InPlace::Allowed, file, why)) << why;
    EXPECT_FALSE(CommitOutputFile(file, "a\n", why));
    // Compared whole: the reason is the system's text for the error, with nothing added.
    EXPECT_EQ(why, std::strerror(ENOSPC));
    struct stat status { };
    ASSERT_EQ(stat(full.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    if (geteuid() == 0) {
        // Only root made a node in the test's folder; for other users the folder is empty.
        EXPECT_EQ(Names(), std::vector<std::string>{"full"});
    }
}

// A name as long as a folder takes still gets a temporary name beside it,
// so it is replaced whole, not rewritten in place.
TEST_F(OutputFileTest, LongestNameIsStillReplacedWhole)
{
    // File names on common Linux file systems end at 255 bytes, so at that length even one added
    // character would be too many and the temporary name has to be shortened.
    for (const std::size_t length : {247u, 248u, 251u, 255u}) {
        const std::string name(length, 'n');
        Write(folder / name, "old\n");
        struct stat before { };
        ASSERT_EQ(stat(PathOf(name).c_str(), &before), 0);
        OutputFile file;
        std::string why;
        // With InPlace::Refused there is no falling back to a rewrite, so a temporary name that
        // cannot be made shows up as a refusal here.
        ASSERT_TRUE(BeginOutputFile(PathOf(name), InPlace::Refused, file, why)) << length << ": " << why;
        ASSERT_TRUE(CommitOutputFile(file, "new\n", why)) << length << ": " << why;
        EXPECT_EQ(Read(folder / name), "new\n");
        struct stat after { };
        ASSERT_EQ(stat(PathOf(name).c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << length << ": rewritten in place";
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        // Removed so that the listing for the next length holds one name again.
        fs::remove(folder / name);
    }
}

// As another user where the test runs as root, so that a folder's
// permissions hold; put back however the test ends.
struct OtherUser {
    bool made = false;
    // The group changes first, because once the user is no longer root the process may not switch
    // to that group. Without root nothing changes and `made` is true, since permissions already
    // hold.
    OtherUser() { made = geteuid() != 0 || (setegid(65534) == 0 && seteuid(65534) == 0); }
    ~OtherUser()
    {
        // Asks for the real user, which stays 0 while only the effective one is changed. The user
        // is put back before the group, the reverse of the constructor.
        if (getuid() == 0) {
            [[maybe_unused]] const int user = seteuid(0);
            [[maybe_unused]] const int group = setegid(0);
        }
    }
    // A copy would put root back when it is destroyed, while the first object is still meant to
    // hold the other user.
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;
};

// A folder that takes no new name (0555) with a file that may be written:
// a whole file is rewritten in place; one that readers must never see half
// of, or one made as it goes, is refused with how to let it be replaced.
TEST_F(OutputFileTest, FolderThatTakesNoNameRewritesInPlaceOnlyWhatMay)
{
    // Opened to everyone so that the other user can reach the folder inside it.
    fs::permissions(folder, fs::perms::all);
    fs::create_directory(folder / "ro");
    Write(folder / "ro" / "report.html", "old report\n");
    Write(folder / "ro" / "m.prom", "old metrics\n");
    // Everything but execute is 0666, the same mode that m.prom gets below: both files are
    // writable, and only the folder stands in the way.
    fs::permissions(folder / "ro" / "report.html",
        fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(folder / "ro" / "m.prom",
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
            fs::perms::others_read | fs::perms::others_write);
    fs::permissions(folder / "ro",
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
            fs::perms::others_read | fs::perms::others_exec);
    struct stat before { };
    // The inode before the rewrite, to be compared at the end.
    ASSERT_EQ(stat(PathOf("ro/report.html").c_str(), &before), 0);
    {
        // The block ends the change of user before the folder's permissions are put back and the
        // results are read.
        const OtherUser user;
        ASSERT_TRUE(user.made) << std::strerror(errno);
        OutputFile metrics;
        std::string why;
        EXPECT_FALSE(BeginOutputFile(PathOf("ro/m.prom"), InPlace::Refused, metrics, why));
        EXPECT_NE(why.find("only ever replaced whole"), std::string::npos) << why;
        // The reason includes why no new name could be made in the folder, not just that a rewrite
        // is ruled out.
        EXPECT_NE(why.find(std::strerror(EACCES)), std::string::npos) << why;
        OutputFile report;
        why.clear();
        ASSERT_TRUE(BeginOutputFile(PathOf("ro/report.html"), InPlace::Allowed, report, why)) << why;
        ASSERT_TRUE(CommitOutputFile(report, "new\n", why)) << why;
    }
    // Made writable again, or a user other than root could not remove its files in the teardown.
    fs::permissions(folder / "ro", fs::perms::owner_all);
    EXPECT_EQ(Read(folder / "ro" / "m.prom"), "old metrics\n");
    EXPECT_EQ(Read(folder / "ro" / "report.html"), "new\n") << "the shorter new text, not the old one's tail";
    struct stat after { };
    ASSERT_EQ(stat(PathOf("ro/report.html").c_str(), &after), 0);
    // The same inode: the text was written into the existing file, the opposite of what the
    // replacement tests expect.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// On a full file system a file rewritten in place keeps its old contents
// when the new ones need more room than it holds. A private 64 KiB tmpfs.
TEST_F(OutputFileTest, FullDiskKeepsTheFileRewrittenInPlace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    // Lets the other user pass through the test's folder to the mounted disk.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string disk = PathOf("disk");
    fs::create_directory(disk);
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0) << std::strerror(errno);
    // Declared before OtherUser, so it is destroyed after it, when the process is root again and
    // may unmount. MNT_DETACH lets the unmount succeed even while a file on the disk is still
    // open.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    fs::create_directory(disk + "/ro");
    // With 4 KiB pages, 6000 bytes take two pages and leave 2192 bytes spare. The 40000 bytes
    // written later need ten pages, eight more than the file has.
    const std::string old(6000, 'o');
    Write(disk + "/ro/report.html", old);
    chmod((disk + "/ro/report.html").c_str(), 0666);
    // Closed only after the report is in it, since no name can be added by the other user from
    // here on.
    chmod((disk + "/ro").c_str(), 0555);
    {
        std::ofstream fill(disk + "/fill", std::ios::binary);
        const std::string block(4096, 'f');
        // The flush belongs to the condition: without it a full disk could stay hidden in the
        // stream's buffer. The loop ends at the first block that does not fit.
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) { }
    }
    const OtherUser user;
    ASSERT_TRUE(user.made) << std::strerror(errno);
    OutputFile report;
    std::string why;
    ASSERT_TRUE(BeginOutputFile(disk + "/ro/report.html", InPlace::Allowed, report, why)) << why;
    EXPECT_FALSE(CommitOutputFile(report, std::string(40000, 'n'), why));
    EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
    // Every old byte must be there, so the lack of room has to be found before the old contents
    // are cut or overwritten.
    EXPECT_EQ(Read(disk + "/ro/report.html"), old);
}

// A FIFO nobody reads yet: the wait is told before it begins, and the file
// is begun once a reader comes.
TEST_F(OutputFileTest, FifoWithoutReaderSaysItWaits)
{
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    // The callback captures nothing, so what it records has to be static. The count is atomic
    // because the reader thread polls it.
    static std::atomic<int> told{0};
    static std::string toldPath;
    // Statics outlive the test, so a repeated run in the same process would start with the old
    // count.
    told = 0;
    std::string received;
    std::thread reader([&] {
        // The reader opens the FIFO only once the wait has been told. If the notice came after the
        // blocking open, each side would wait for the other for ever.
        while (told == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        received = Read(folder / "fifo");
    });
    OutputFile file;
    std::string why;
    // InPlace::Refused does not rule out a FIFO: it is written through and has no old contents
    // that a reader could see half replaced.
    const bool begun = BeginOutputFile(PathOf("fifo"), InPlace::Refused, file, why, [](const std::string& path) {
        toldPath = path;
        ++told;
    });
    const bool committed = begun && CommitOutputFile(file, "read\n", why);
    reader.join();
    ASSERT_TRUE(committed) << why;
    // Told once for the whole wait, not again and again while it lasts.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldPath, PathOf("fifo"));
    EXPECT_EQ(received, "read\n");
}

TEST_F(OutputFileTest, UnwritableFileGivesItsOwnReason)
{
    // /proc/version cannot be written: its own refusal, not a temporary
    // name's "No such file or directory".
    OutputFile file;
    std::string why;
    const bool begun = BeginOutputFile("/proc/version", InPlace::Allowed, file, why);
    // The refusal may come at the begin or at the commit; either way `committed` is false and
    // `why` must hold the reason.
    const bool committed = begun && CommitOutputFile(file, "a\n", why);
    EXPECT_FALSE(committed);
    EXPECT_NE(why, std::strerror(ENOENT));
    EXPECT_FALSE(why.empty());
}

#endif

} // namespace
