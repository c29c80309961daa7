// Output files on Windows: a temporary file beside the target (a symbolic
// link's target, where the link ends at a file), put in place
// by ReplaceFileW (which keeps the target's attributes and security) or
// MoveFileExW for a new one; devices (NUL, CON) and pipes written as they
// are. The Ctrl-C handler runs on a thread of its own, so every change to
// the table of files is made under one lock.
#include "output_file.h"
#include "output_file_slots.h"

#include "optional_function.h"
#include "system_error.h"
#include "utf16.h"

#include <windows.h>

#include <array>

namespace {

struct Pending {
    OutputWay way = OutputWay::Unused;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool truncate = false; // a disk file written in place
    bool existed = false;
    std::wstring target;
    std::wstring temporary; // empty once it is in place
};

std::array<Pending, OutputFileSlots> pending;

// Made before main runs, so that the Ctrl-C handler always finds it.
struct Lock {
    CRITICAL_SECTION section;
    Lock() { InitializeCriticalSection(&section); }
    ~Lock() { DeleteCriticalSection(&section); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
} lock;

std::string LastError()
{
    return SystemErrorText(GetLastError());
}

// The file a symbolic link ends at, so that the link stays and its target
// is replaced; the path as given where the system cannot tell (before
// Vista, which has no such links to files either).
std::wstring FinalPath(HANDLE opened, const std::wstring& given)
{
    using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    const auto finalPath = OptionalFunction<FinalPathCall>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    if (finalPath == nullptr) {
        return given;
    }
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = finalPath(opened, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) {
            return given;
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.assign(length, L'\0'); // the size it needs, with its terminator
    }
    return given;
}

} // namespace

bool BeginSlot(std::size_t slot, const std::string& path, std::string& why)
{
    Pending& file = pending[slot];
    if (path == "-") {
        file.way = OutputWay::StandardOutput;
        return true;
    }
    file.target = Widen(path);
    const DWORD attributes = GetFileAttributesW(file.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "it is a folder";
        return false;
    }
    // What is there already, opened as it is: a device or a pipe is written
    // through; a disk file tells whether it may be written at all.
    const HANDLE existing = CreateFileW(file.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            why = SystemErrorText(error);
            return false;
        }
    } else if (GetFileType(existing) != FILE_TYPE_DISK) {
        file.handle = existing;
        file.way = OutputWay::Direct;
        return true;
    }
    file.existed = existing != INVALID_HANDLE_VALUE;
    if (file.existed) {
        file.target = FinalPath(existing, file.target);
    }
    file.temporary = file.target + Widen("." + std::to_string(GetCurrentProcessId()) + ".tmp");
    file.handle =
        CreateFileW(file.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        file.temporary.clear();
        if (file.existed) {
            // A file that may be written in a folder that takes no new name.
            file.handle = existing;
            file.way = OutputWay::Direct;
            file.truncate = true;
            return true;
        }
        why = SystemErrorText(error);
        return false;
    }
    if (existing != INVALID_HANDLE_VALUE) {
        CloseHandle(existing);
    }
    file.way = OutputWay::Replace;
    return true;
}

namespace {

bool WriteAll(HANDLE handle, const std::string& contents, std::string& why)
{
    DWORD written = 0;
    if (!contents.empty() &&
        (!WriteFile(handle, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) ||
            written != contents.size())) {
        why = LastError();
        return false;
    }
    return true;
}

bool PutInPlace(Pending& file, std::string& why)
{
    // ReplaceFileW keeps what the old file had (attributes, security);
    // bound by name, as a system without it still has MoveFileExW.
    using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
    if (file.existed) {
        auto replace = OptionalFunction<ReplaceFileCall>(L"kernel32.dll", "ReplaceFileW");
        if (replace != nullptr &&
            replace(file.target.c_str(), file.temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                nullptr)) {
            return true;
        }
    }
    if (!MoveFileExW(file.temporary.c_str(), file.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        why = LastError();
        return false;
    }
    return true;
}

} // namespace

namespace {

// A disk file written in place is emptied before its first write.
bool StartInPlace(Pending& file, std::string& why)
{
    if (file.truncate) {
        if (SetFilePointer(file.handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !SetEndOfFile(file.handle)) {
            why = LastError();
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
        return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), part, why);
    }
    return StartInPlace(file, why) && WriteAll(file.handle, part, why);
}

bool CommitSlot(std::size_t slot, const std::string& contents, std::string& why)
{
    Pending& file = pending[slot];
    if (file.way == OutputWay::StandardOutput) {
        return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), contents, why);
    }
    if (!StartInPlace(file, why) || !WriteAll(file.handle, contents, why)) {
        return false;
    }
    if (file.way == OutputWay::Direct) {
        return true;
    }
    if (!FlushFileBuffers(file.handle)) {
        why = LastError();
        return false;
    }
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    if (!PutInPlace(file, why)) {
        return false;
    }
    file.temporary.clear();
    return true;
}

void AbandonSlot(std::size_t slot)
{
    Pending& file = pending[slot];
    if (file.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(file.handle);
    }
    if (!file.temporary.empty()) {
        DeleteFileW(file.temporary.c_str());
    }
    file = Pending{};
}

OutputWay SlotWay(std::size_t slot)
{
    return pending[slot].way;
}

SlotsLocked::SlotsLocked()
{
    EnterCriticalSection(&lock.section);
}

SlotsLocked::~SlotsLocked()
{
    LeaveCriticalSection(&lock.section);
}

std::string TooManyOutputFilesReason()
{
    return SystemErrorText(ERROR_TOO_MANY_OPEN_FILES);
}

std::string NoSuchOutputFileReason()
{
    return SystemErrorText(ERROR_INVALID_HANDLE);
}

void AbandonAllOutputFiles()
{
    SlotsLocked held;
    for (std::size_t slot = 0; slot < pending.size(); ++slot) {
        if (pending[slot].way != OutputWay::Unused) {
            AbandonSlot(slot);
        }
    }
}
