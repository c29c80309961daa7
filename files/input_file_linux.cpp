// Input files on Linux.
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads a named file or standard input whole into memory, and can tell whether a path is a pipe
// that such a read would wait on.
bool InputIsFifo(const std::string& path)
{
    struct stat status { };
    // A path `stat` cannot reach is no FIFO here, so its error comes out when it is opened.
    return path != "-" && stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

bool ReadInputFile(const std::string& path, std::size_t mostBytes, std::string& text, std::string& why)
{
    const int descriptor = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Gathered apart, so `text` changes only once the whole input has been read.
    std::string read;
    char buffer[65536];
    bool done = false;
    while (!done) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            why = std::strerror(errno);
            break;
        }
        if (read.size() + static_cast<std::size_t>(got) > mostBytes) {
            why = "larger than " + std::to_string(mostBytes / (1024 * 1024)) + " MiB";
            break;
        }
        read.append(buffer, static_cast<std::size_t>(got));
        done = got == 0;
    }
    // Standard input was not opened here, so it stays open for the rest of the program.
    if (descriptor != STDIN_FILENO) {
        close(descriptor);
    }
    if (!done) {
        return false;
    }
    text = std::move(read);
    return true;
}
