// Input files on Windows.
#include "input_file.h"

#include "system_error.h"
#include "utf16.h"

#include <windows.h>

// A named pipe without a server is refused at once, not waited on.
bool InputIsFifo(const std::string&)
{
    return false;
}

bool ReadInputFile(const std::string& path, std::size_t mostBytes, std::string& text, std::string& why)
{
    const bool standardInput = path == "-";
    // Sharing for reading only: while the file is open here, others may read it but not open it
    // for writing.
    const HANDLE file = standardInput ? GetStdHandle(STD_INPUT_HANDLE)
                                      : CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        why = SystemErrorText(GetLastError());
        return false;
    }
    std::string read;
    char buffer[65536];
    bool done = false;
    while (!done) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            // Fetched before any other call can replace it.
            const DWORD error = GetLastError();
            // A pipe whose writer has gone has simply ended.
            done = error == ERROR_BROKEN_PIPE;
            if (!done) {
                why = SystemErrorText(error);
            }
            // Left with `done` true for an ended pipe, which keeps what was read so far, and false
            // for a real error.
            break;
        }
        // Tested before appending, so the limit itself still fits: at 1 MiB, sixteen full buffers
        // of 65536 bytes pass and the next read of zero ends the loop, while one byte more is
        // refused.
        if (read.size() + got > mostBytes) {
            why = "larger than " + std::to_string(mostBytes / (1024 * 1024)) + " MiB";
            break;
        }
        read.append(buffer, got);
        done = got == 0;
    }
    if (!standardInput) {
        CloseHandle(file);
    }
    if (!done) {
        return false;
    }
    text = std::move(read);
    return true;
}
