// Between the portable table of files begun (output_file.cpp) and each
// platform's file, which keeps the slots and does the writing.
#pragma once

#include <cstddef>
#include <string>

// One for each file the console twin can write at once, and room to spare.
inline constexpr std::size_t OutputFileSlots = 8;

// How a slot's file is written: unused, under a temporary name replacing
// the target whole, directly (a device, a FIFO, standard error, a file in
// a folder that takes no new name), or as standard output.
enum class OutputWay { Unused, Replace, Direct, StandardOutput };

OutputWay SlotWay(std::size_t slot);
// Makes what writing `path` needs in a free slot.
// `onWait` is told the path of a FIFO that waits for its reader.
bool BeginSlot(
    std::size_t slot, const std::string& path, InPlace inPlace, void (*onWait)(const std::string&), std::string& why);
// What names the slot's file whatever its spelling; empty for a device, a
// pipe or standard output.
std::string SlotIdentity(std::size_t slot);
// The same for an existing file (links followed) that is not begun: an
// input; empty where it cannot be told.
std::string ExistingFileIdentity(const std::string& path);
// Writes `part` where the file is being made (a file written in place is
// emptied first, once).
bool AppendSlot(std::size_t slot, const std::string& part, std::string& why);
// Writes `contents` and puts the file in place.
bool CommitSlot(std::size_t slot, const std::string& contents, std::string& why);
// Closes what is open, removes the temporary name, if any, and frees the slot.
void AbandonSlot(std::size_t slot);
// The system's own words for the table's two failures.
std::string TooManyOutputFilesReason();
std::string NoSuchOutputFileReason();

// Held while the table changes: on Windows the Ctrl-C handler runs on a
// thread of its own; a Linux signal handler touches only what is safe.
struct SlotsLocked {
    SlotsLocked();
    ~SlotsLocked();
    SlotsLocked(const SlotsLocked&) = delete;
    SlotsLocked& operator=(const SlotsLocked&) = delete;
};
