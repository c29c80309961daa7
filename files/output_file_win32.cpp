// Output files on Windows: a temporary file beside the target (a symbolic
// link's target, where the link ends at a file), put in place by
// ReplaceFileW (which keeps the target's attributes and security) or
// MoveFileExW for a new one; under Wine, which cannot keep a Unix mode that
// way, an existing file is copied into once the temporary is whole. Devices
// (NUL, CON) and pipes are written as they are. The temporary is marked for
// deletion while it is written, so that the system removes it however the
// program ends (killed, or under Wine by a signal no handler sees). The
// Ctrl-C handler runs on a thread of its own, so every change to the table
// of files is made under one lock.
#include "output_file.h"
#include "output_file_slots.h"

#include "optional_function.h"
#include "system_error.h"
#include "utf16.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace {

struct Pending {
    OutputWay way = OutputWay::Unused;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool inPlace = false; // a disk file rewritten in place
    bool existed = false;
    std::wstring target;
    std::string identity;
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

// Marks an open file for deletion when its last handle closes, or takes the
// mark back: NtSetInformationFile with FileDispositionInformation, which
// every NT version has (SetFileInformationByHandle came with Vista).
bool MarkForDeletion(HANDLE file, bool deleted)
{
    struct IoStatus {
        LONG status;
        ULONG_PTR information;
    };
    using SetInformationCall = LONG(WINAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
    constexpr int FileDispositionInformation = 13;
    const auto setInformation = OptionalFunction<SetInformationCall>(L"ntdll.dll", "NtSetInformationFile");
    if (setInformation == nullptr) {
        return false;
    }
    IoStatus status{};
    BOOLEAN disposition = deleted ? TRUE : FALSE;
    return setInformation(file, &status, &disposition, sizeof disposition, FileDispositionInformation) >= 0;
}

// The file a symbolic link ends at, so that the link stays and its target
// is replaced; the path as given where the system cannot tell (before
// Vista, which has no such links to files either).
// A path from a call that fills a buffer and, where it is too small, gives
// the size it needs with its terminator (GetFinalPathNameByHandleW,
// GetFullPathNameW); empty where the call fails.
template <typename Call>
std::wstring PathFrom(const Call& call)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = call(path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.assign(length, L'\0');
    }
    return std::wstring();
}

std::wstring FinalPath(HANDLE opened, const std::wstring& given)
{
    using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    const auto finalPath = OptionalFunction<FinalPathCall>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    if (finalPath == nullptr) {
        return given;
    }
    const std::wstring path = PathFrom([&](LPWSTR buffer, DWORD size) { return finalPath(opened, buffer, size, 0); });
    return path.empty() ? given : path;
}

// What names an open file (its volume and index), or a new one (its full
// path, in capitals, as Windows compares names).
std::string IdentityOf(HANDLE opened, const std::wstring& path)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (opened != INVALID_HANDLE_VALUE && GetFileInformationByHandle(opened, &information)) {
        return std::to_string(information.dwVolumeSerialNumber) + ":" + std::to_string(information.nFileIndexHigh) +
            ":" + std::to_string(information.nFileIndexLow);
    }
    const std::wstring full =
        PathFrom([&](LPWSTR buffer, DWORD size) { return GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    std::wstring upper(full.size(), L'\0');
    if (full.empty() ||
        LCMapStringW(LOCALE_SYSTEM_DEFAULT, LCMAP_UPPERCASE, full.c_str(), static_cast<int>(full.size()), upper.data(),
            static_cast<int>(upper.size())) == 0) {
        return std::string();
    }
    return "new:" + Narrow(upper);
}

// A temporary name beside `target`, its own for each slot (so that two
// names of one file are told apart, not refused) and each attempt, its last
// part cut where it would be longer than a folder takes. The process id
// alone is not enough: two Wine prefixes give their processes the same ids.
std::wstring TemporaryName(const std::wstring& target, std::size_t slot, unsigned attempt)
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const unsigned long long stamp = static_cast<unsigned long long>(now.QuadPart);
    const std::wstring suffix = Widen("." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(slot) + "." +
        std::to_string((stamp + attempt * 7919ULL) % 1000000007ULL) + ".tmp");
    const std::size_t separator = target.find_last_of(L"\\/:");
    const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
    constexpr std::size_t LongestName = 255;
    std::wstring temporary = target;
    if (target.size() - nameStart + suffix.size() > LongestName) {
        temporary.resize(nameStart + LongestName - suffix.size());
    }
    return temporary + suffix;
}

} // namespace

bool BeginSlot(
    std::size_t slot, const std::string& path, InPlace inPlace, void (*)(const std::string&), std::string& why)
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
    file.identity = IdentityOf(existing, file.target);
    // A new name only, never another's temporary taken over.
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        file.temporary = TemporaryName(file.target, slot, attempt);
        file.handle = CreateFileW(file.temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file.handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file.handle == INVALID_HANDLE_VALUE) {
        file.temporary.clear();
        if (file.existed && inPlace == InPlace::Allowed) {
            // A file that may be written in a folder that takes no new name.
            file.handle = existing;
            file.way = OutputWay::Direct;
            file.inPlace = true;
            return true;
        }
        if (file.existed) {
            CloseHandle(existing);
            why = "its folder takes no new file (" + SystemErrorText(error) +
                "), and this file is only ever replaced whole, never rewritten in place: let this user create "
                "files in the folder";
            return false;
        }
        why = SystemErrorText(error);
        return false;
    }
    if (existing != INVALID_HANDLE_VALUE) {
        CloseHandle(existing);
    }
    // Where the mark cannot be made, the temporary is still removed on every
    // ending the program sees.
    MarkForDeletion(file.handle, true);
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

// Wine: a Windows program there cannot give a file a Unix mode (its access
// lists map the owner's rights onto the group's), so a replaced file would
// take the folder's default mode and a private file become readable to all.
bool UnderWine()
{
    using VersionCall = const char*(CDECL*)();
    return OptionalFunction<VersionCall>(L"ntdll.dll", "wine_get_version") != nullptr;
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

// SetFilePointer and GetFileSize with their high parts: the Ex forms are
// newer than some systems this runs on.
bool MoveTo(HANDLE handle, LONGLONG offset, std::string& why)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    if (SetFilePointer(handle, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        why = LastError();
        return false;
    }
    return true;
}

// A disk file in place is rewritten only once it holds room for the whole of
// it (`wanted` bytes), so that a full disk leaves the old contents as they
// were.
bool TakeRoom(HANDLE handle, LONGLONG wanted, std::string& why)
{
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        why = LastError();
        return false;
    }
    const LONGLONG had = static_cast<LONGLONG>((static_cast<ULONGLONG>(high) << 32) | low);
    if (wanted > had) {
        if (!MoveTo(handle, wanted, why)) {
            return false;
        }
        if (!SetEndOfFile(handle)) {
            why = "cannot take room for it before rewriting it in place (" + LastError() + "); the old file is kept";
            std::string ignored;
            if (MoveTo(handle, had, ignored)) {
                SetEndOfFile(handle);
            }
            return false;
        }
    }
    return MoveTo(handle, 0, why);
}

// What was written from the start ends the file at `size`.
bool EndAt(HANDLE handle, LONGLONG size, std::string& why)
{
    if (!MoveTo(handle, size, why)) {
        return false;
    }
    if (!SetEndOfFile(handle)) {
        why = LastError();
        return false;
    }
    return true;
}

bool RewriteInPlace(Pending& file, const std::string& contents, std::string& why)
{
    const LONGLONG wanted = static_cast<LONGLONG>(contents.size());
    return TakeRoom(file.handle, wanted, why) && WriteAll(file.handle, contents, why) &&
        EndAt(file.handle, wanted, why);
}

// The whole temporary, written and flushed, copied into its target from
// the start: the target keeps its inode, so its mode and owner.
bool CopyInPlace(Pending& file, std::string& why)
{
    LONG high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file.handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        why = LastError();
        return false;
    }
    const LONGLONG size = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low);
    const HANDLE target = CreateFileW(file.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        why = LastError();
        return false;
    }
    bool copied = TakeRoom(target, size, why) && MoveTo(file.handle, 0, why);
    std::string buffer(65536, '\0');
    for (LONGLONG left = size; copied && left > 0;) {
        const DWORD wanted = static_cast<DWORD>(std::min<LONGLONG>(left, static_cast<LONGLONG>(buffer.size())));
        DWORD got = 0;
        if (!ReadFile(file.handle, buffer.data(), wanted, &got, nullptr) || got == 0) {
            why = got == 0 && why.empty() ? "the temporary file ended early" : LastError();
            copied = false;
            break;
        }
        copied = WriteAll(target, buffer.substr(0, got), why);
        left -= got;
    }
    copied = copied && EndAt(target, size, why);
    if (copied && !FlushFileBuffers(target)) {
        why = LastError();
        copied = false;
    }
    CloseHandle(target);
    return copied;
}

} // namespace

std::string SlotIdentity(std::size_t slot)
{
    return pending[slot].way == OutputWay::Replace || pending[slot].inPlace ? pending[slot].identity : std::string();
}

bool AppendSlot(std::size_t slot, const std::string& part, std::string& why)
{
    Pending& file = pending[slot];
    if (file.way == OutputWay::StandardOutput) {
        return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), part, why);
    }
    // A file rewritten in place is written whole, as it is committed.
    if (file.inPlace) {
        why = SystemErrorText(ERROR_INVALID_FUNCTION);
        return false;
    }
    return WriteAll(file.handle, part, why);
}

bool CommitSlot(std::size_t slot, const std::string& contents, std::string& why)
{
    Pending& file = pending[slot];
    if (file.way == OutputWay::StandardOutput) {
        return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), contents, why);
    }
    if (file.way == OutputWay::Direct) {
        return file.inPlace ? RewriteInPlace(file, contents, why) : WriteAll(file.handle, contents, why);
    }
    if (!WriteAll(file.handle, contents, why)) {
        return false;
    }
    if (!FlushFileBuffers(file.handle)) {
        why = LastError();
        return false;
    }
    // Under Wine an existing file keeps its mode only by keeping its inode:
    // once the whole of it is written beside it, it is copied in, room for
    // it taken first, and the temporary goes with its last handle.
    if (file.existed && UnderWine()) {
        if (!CopyInPlace(file, why)) {
            return false;
        }
        CloseHandle(file.handle);
        file.handle = INVALID_HANDLE_VALUE;
        file.temporary.clear();
        return true;
    }
    MarkForDeletion(file.handle, false);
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

std::string ExistingFileIdentity(const std::string& path)
{
    const std::wstring wide = Widen(path);
    const HANDLE opened = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    const std::string identity = GetFileType(opened) == FILE_TYPE_DISK ? IdentityOf(opened, wide) : std::string();
    CloseHandle(opened);
    return identity;
}
