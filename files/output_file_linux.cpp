// Output files on Linux: mkstemp beside the target, fchmod and fchown to the
// target's, fsync, rename with the ending signals held back; devices and
// FIFOs opened and written as they are.
#include "output_file.h"
#include "output_file_slots.h"

#include "ending_signals_linux.h"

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
    bool inPlace = false; // a regular file rewritten in place
    bool existed = false;
    struct stat target { };
    std::string targetPath;
    std::string identity;
    // The temporary name, for the signal handler too: it unlinks it while
    // `armed` is set, and the main thread changes either only with the
    // interrupt signals blocked.
    char temporary[PATH_MAX + 16] = "";
    volatile std::sig_atomic_t armed = 0;
};

std::array<Pending, OutputFileSlots> pending;

// The ending signals held back while a temporary name changes hands.
struct SignalsHeld {
    sigset_t before{};
    SignalsHeld()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : EndingSignals) {
            sigaddset(&ending, signal);
        }
        sigprocmask(SIG_BLOCK, &ending, &before);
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

// A device, a FIFO or a stream opened as it is. A FIFO that has no reader
// yet says so, and the wait for one ends with the program.
bool OpenDirect(Pending& file, const std::string& path, const struct stat& existing, void (*onWait)(const std::string&),
    std::string& why)
{
    if (IsOpenAs(STDERR_FILENO, existing)) {
        file.descriptor = dup(STDERR_FILENO);
    } else {
        file.descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (file.descriptor < 0 && errno == ENXIO && S_ISFIFO(existing.st_mode)) {
            if (onWait != nullptr) {
                onWait(path);
            }
            file.descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        }
        // Written as a blocking stream once open.
        if (file.descriptor >= 0) {
            const int flags = fcntl(file.descriptor, F_GETFL);
            if (flags < 0 || fcntl(file.descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                why = Reason(errno);
                return false;
            }
        }
    }
    if (file.descriptor < 0) {
        why = Reason(errno);
        return false;
    }
    file.way = OutputWay::Direct;
    return true;
}

// The temporary name beside `name`, cut where the name with its suffix
// would be longer than a folder takes.
std::string TemporaryName(const std::string& folder, const std::string& name)
{
    constexpr std::size_t Suffix = 8; // "." before, ".XXXXXX" after
    return folder + "." + name.substr(0, NAME_MAX - Suffix) + ".XXXXXX";
}

} // namespace

bool BeginSlot(
    std::size_t slot, const std::string& path, InPlace inPlace, void (*onWait)(const std::string&), std::string& why)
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
        if (IsOpenAs(STDERR_FILENO, existing) || !S_ISREG(existing.st_mode)) {
            return OpenDirect(file, path, existing, onWait, why);
        }
    }
    if (!FollowLinks(path, file.targetPath, why)) {
        return false;
    }
    file.existed = stat(file.targetPath.c_str(), &file.target) == 0;
    const std::size_t slash = file.targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file.targetPath : file.targetPath.substr(slash + 1);
    // The file itself, or a new name in its folder.
    struct stat within { };
    if (file.existed) {
        file.identity = std::to_string(file.target.st_dev) + ":" + std::to_string(file.target.st_ino);
    } else if (stat(folder.empty() ? "." : folder.c_str(), &within) == 0) {
        file.identity = std::to_string(within.st_dev) + ":" + std::to_string(within.st_ino) + "/" + name;
    }
    // An existing file must be writable itself, not only its folder.
    int writable = -1;
    if (file.existed) {
        writable = open(file.targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (writable < 0) {
            why = Reason(errno);
            return false;
        }
    }
    const std::string temporary = TemporaryName(folder, name);
    if (temporary.size() >= sizeof file.temporary) {
        if (writable >= 0) {
            close(writable);
        }
        why = Reason(ENAMETOOLONG);
        return false;
    }
    char made[sizeof file.temporary];
    std::memcpy(made, temporary.c_str(), temporary.size() + 1);
    const int descriptor = mkstemp(made);
    if (descriptor < 0) {
        const int error = errno;
        if (writable >= 0 && inPlace == InPlace::Allowed) {
            // A file that may be written in a folder that takes no new name
            // (one of another user's): rewritten in place, once there is room.
            file.descriptor = writable;
            file.way = OutputWay::Direct;
            file.inPlace = true;
            return true;
        }
        if (writable >= 0) {
            close(writable);
            why = "its folder takes no new file (" + Reason(error) +
                "), and this file is only ever replaced whole, never rewritten in place: let this user create "
                "files in the folder, or make the name a symbolic link to a file in a folder this user can write";
            return false;
        }
        why = Reason(error);
        return false;
    }
    if (writable >= 0) {
        close(writable);
    }
    SignalsHeld held;
    std::memcpy(file.temporary, made, sizeof made);
    file.armed = 1;
    file.descriptor = descriptor;
    file.way = OutputWay::Replace;
    return true;
}

std::string SlotIdentity(std::size_t slot)
{
    return pending[slot].way == OutputWay::Replace || pending[slot].inPlace ? pending[slot].identity : std::string();
}

namespace {

// A file in place is rewritten only once room for the whole of it is taken,
// so that a full disk leaves the old contents as they were; a file system
// that cannot take room ahead has it only where the file already holds it.
bool RewriteInPlace(Pending& file, const std::string& contents, std::string& why)
{
    const off_t size = static_cast<off_t>(contents.size());
    if (size > 0 && fallocate(file.descriptor, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        const int error = errno;
        struct stat now { };
        if (error != EOPNOTSUPP || fstat(file.descriptor, &now) != 0 || now.st_blocks * 512 < size) {
            why = "cannot take room for it before rewriting it in place (" + Reason(error) + "); the old file is kept";
            return false;
        }
    }
    if (!WriteAll(file.descriptor, contents, why)) {
        return false;
    }
    if (ftruncate(file.descriptor, size) != 0) {
        why = Reason(errno);
        return false;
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
    // A file rewritten in place is written whole, as it is committed.
    if (file.inPlace) {
        why = Reason(EINVAL);
        return false;
    }
    return WriteAll(file.descriptor, part, why);
}

bool CommitSlot(std::size_t slot, const std::string& contents, std::string& why)
{
    Pending& file = pending[slot];
    if (file.way == OutputWay::StandardOutput) {
        return WriteAll(STDOUT_FILENO, contents, why);
    }
    if (file.way == OutputWay::Direct) {
        const bool written =
            file.inPlace ? RewriteInPlace(file, contents, why) : WriteAll(file.descriptor, contents, why);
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

std::string ExistingFileIdentity(const std::string& path)
{
    struct stat status { };
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::string();
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}
