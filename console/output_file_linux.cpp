// Output files on Linux: mkstemp beside the target, fchmod and fchown to the
// target's, fsync, rename with the interrupt signals held back; devices and
// FIFOs opened and written as they are.
#include "output_file.h"
#include "output_file_slots.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Pending {
    OutputWay way = OutputWay::Unused;
    int descriptor = -1;
    bool truncate = false; // a regular file written in place
    bool existed = false;
    struct stat target { };
    std::string targetPath;
    // The temporary name, for the signal handler too: it unlinks it while
    // `armed` is set, and the main thread changes either only with the
    // interrupt signals blocked.
    char temporary[PATH_MAX + 16] = "";
    volatile std::sig_atomic_t armed = 0;
};

std::array<Pending, OutputFileSlots> pending;

// SIGINT and SIGTERM held back while a temporary name changes hands.
struct SignalsHeld {
    sigset_t before{};
    SignalsHeld()
    {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        sigprocmask(SIG_BLOCK, &interrupts, &before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

std::string Reason(int error)
{
    return std::strerror(error);
}

// The file a chain of symbolic links ends at, existing or not.
bool FollowLinks(const std::string& path, std::string& followed, std::string& why)
{
    followed = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link { };
        if (lstat(followed.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(followed.c_str(), target.data(), target.size());
        if (length < 0) {
            why = Reason(errno);
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            const std::size_t slash = followed.rfind('/');
            target = (slash == std::string::npos ? std::string() : followed.substr(0, slash + 1)) + target;
        }
        followed = target;
    }
    why = Reason(ELOOP);
    return false;
}

// Whether `file` is the one open as `stream`.
bool IsOpenAs(int stream, const struct stat& file)
{
    struct stat open { };
    return fstat(stream, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino;
}

bool WriteAll(int descriptor, const std::string& contents, std::string& why)
{
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t result = write(descriptor, contents.data() + written, contents.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            why = Reason(result < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

} // namespace

bool BeginSlot(std::size_t slot, const std::string& path, std::string& why)
{
    Pending& file = pending[slot];
    if (path == "-") {
        file.way = OutputWay::StandardOutput;
        return true;
    }
    struct stat existing { };
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            why = Reason(EISDIR);
            return false;
        }
        // The program's own standard output (/dev/stdout, /proc/self/fd/1)
        // is "-"; its standard error is written where it stands.
        if (IsOpenAs(STDOUT_FILENO, existing)) {
            file.way = OutputWay::StandardOutput;
            return true;
        }
        if (IsOpenAs(STDERR_FILENO, existing)) {
            file.descriptor = dup(STDERR_FILENO);
            if (file.descriptor < 0) {
                why = Reason(errno);
                return false;
            }
            file.way = OutputWay::Direct;
            return true;
        }
        if (!S_ISREG(existing.st_mode)) {
            file.descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (file.descriptor < 0) {
                why = Reason(errno);
                return false;
            }
            file.way = OutputWay::Direct;
            return true;
        }
    }
    if (!FollowLinks(path, file.targetPath, why)) {
        return false;
    }
    file.existed = stat(file.targetPath.c_str(), &file.target) == 0;
    // An existing file must be writable itself, not only its folder.
    int inPlace = -1;
    if (file.existed) {
        inPlace = open(file.targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (inPlace < 0) {
            why = Reason(errno);
            return false;
        }
    }
    const std::size_t slash = file.targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file.targetPath : file.targetPath.substr(slash + 1);
    const std::string temporary = folder + "." + name + ".XXXXXX";
    if (temporary.size() >= sizeof file.temporary) {
        if (inPlace >= 0) {
            close(inPlace);
        }
        why = Reason(ENAMETOOLONG);
        return false;
    }
    char made[sizeof file.temporary];
    std::memcpy(made, temporary.c_str(), temporary.size() + 1);
    const int descriptor = mkstemp(made);
    if (descriptor < 0) {
        const int error = errno;
        if (inPlace >= 0) {
            // A file that may be written in a folder that takes no new name
            // (/proc, a folder of another user's): written in place.
            file.descriptor = inPlace;
            file.way = OutputWay::Direct;
            file.truncate = true;
            return true;
        }
        why = Reason(error);
        return false;
    }
    if (inPlace >= 0) {
        close(inPlace);
    }
    SignalsHeld held;
    std::memcpy(file.temporary, made, sizeof made);
    file.armed = 1;
    file.descriptor = descriptor;
    file.way = OutputWay::Replace;
    return true;
}

namespace {

// A file written in place is emptied before its first write.
bool StartInPlace(Pending& file, std::string& why)
{
    if (file.truncate) {
        if (ftruncate(file.descriptor, 0) != 0) {
            why = Reason(errno);
            return false;
        }
        file.truncate = false;
    }
    return true;
}

} // namespace

bool AppendSlot(std::size_t slot, const std::string& part, std::string& why)
{
    Pending& file = pending[slot];
    if (file.way == OutputWay::StandardOutput) {
        return WriteAll(STDOUT_FILENO, part, why);
    }
    return StartInPlace(file, why) && WriteAll(file.descriptor, part, why);
}

bool CommitSlot(std::size_t slot, const std::string& contents, std::string& why)
{
    Pending& file = pending[slot];
    if (file.way == OutputWay::StandardOutput) {
        return WriteAll(STDOUT_FILENO, contents, why);
    }
    if (file.way == OutputWay::Direct) {
        const bool written = StartInPlace(file, why) && WriteAll(file.descriptor, contents, why);
        if (!written && why.empty()) {
            why = Reason(errno);
        }
        const int closed = close(file.descriptor);
        file.descriptor = -1;
        if (written && closed != 0) {
            why = Reason(errno);
            return false;
        }
        return written;
    }
    if (!WriteAll(file.descriptor, contents, why)) {
        return false;
    }
    // mkstemp made it private: the target's permissions, or a new file's.
    mode_t mode = 0;
    if (file.existed) {
        mode = file.target.st_mode & 07777;
        // The owner where the system allows it (root, or a group of one's own).
        if ((file.target.st_uid != geteuid() || file.target.st_gid != getegid()) &&
            fchown(file.descriptor, file.target.st_uid, file.target.st_gid) != 0) {
            [[maybe_unused]] const int groupOnly = fchown(file.descriptor, static_cast<uid_t>(-1), file.target.st_gid);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(file.descriptor, mode) != 0 || fsync(file.descriptor) != 0) {
        why = Reason(errno);
        return false;
    }
    const int closed = close(file.descriptor);
    file.descriptor = -1;
    if (closed != 0) {
        why = Reason(errno);
        return false;
    }
    SignalsHeld held;
    if (rename(file.temporary, file.targetPath.c_str()) != 0) {
        why = Reason(errno);
        return false;
    }
    file.armed = 0;
    return true;
}

void AbandonSlot(std::size_t slot)
{
    Pending& file = pending[slot];
    if (file.descriptor >= 0) {
        close(file.descriptor);
    }
    {
        SignalsHeld held;
        if (file.armed) {
            unlink(file.temporary);
            file.armed = 0;
        }
    }
    file = Pending{};
}

OutputWay SlotWay(std::size_t slot)
{
    return pending[slot].way;
}

// Nothing to hold: a signal handler reads only the armed names, and those
// change with the interrupt signals blocked.
SlotsLocked::SlotsLocked() = default;
SlotsLocked::~SlotsLocked() = default;

std::string TooManyOutputFilesReason()
{
    return Reason(EMFILE);
}

std::string NoSuchOutputFileReason()
{
    return Reason(EBADF);
}

void AbandonAllOutputFiles()
{
    for (Pending& entry : pending) {
        if (entry.armed) {
            unlink(entry.temporary);
        }
    }
}
