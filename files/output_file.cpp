// The table of files begun, the same on every platform.
#include "output_file.h"

#include "output_file_slots.h"

// Hands out numbered slots for files being written and passes each request on to the platform's
// slot functions. A file is begun first, may be appended to, and ends by being committed or
// abandoned, which frees its slot and sets its number to -1. Each function takes the slot lock
// before it looks at the table or the number.
bool IsStandardOutput(const OutputFile& file)
{
    SlotsLocked held;
    return file.slot >= 0 && SlotWay(static_cast<std::size_t>(file.slot)) == OutputWay::StandardOutput;
}

bool BeginOutputFile(
    const std::string& path, InPlace inPlace, OutputFile& file, std::string& why, void (*onWait)(const std::string&))
{
    SlotsLocked held;
    for (std::size_t slot = 0; slot < OutputFileSlots; ++slot) {
        if (SlotWay(slot) == OutputWay::Unused) {
            if (!BeginSlot(slot, path, inPlace, onWait, why)) {
                // A begin that failed part way may have filled some of the slot, so it is cleared
                // for the next file.
                AbandonSlot(slot);
                return false;
            }
            // The number is overwritten unasked, so `file` must not still hold a slot.
            file.slot = static_cast<int>(slot);
            return true;
        }
    }
    why = TooManyOutputFilesReason();
    return false;
}

bool SameOutputFile(const OutputFile& one, const OutputFile& other)
{
    SlotsLocked held;
    if (one.slot < 0 || other.slot < 0) {
        return false;
    }
    const std::string identity = SlotIdentity(static_cast<std::size_t>(one.slot));
    // Without the test for empty, two devices, which have no identity, would count as one file.
    return !identity.empty() && identity == SlotIdentity(static_cast<std::size_t>(other.slot));
}

bool OutputIsFile(const OutputFile& file, const std::string& path)
{
    SlotsLocked held;
    if (file.slot < 0) {
        return false;
    }
    const std::string identity = SlotIdentity(static_cast<std::size_t>(file.slot));
    return !identity.empty() && identity == ExistingFileIdentity(path);
}

bool CommitOutputFile(OutputFile& file, const std::string& contents, std::string& why)
{
    SlotsLocked held;
    if (file.slot < 0) {
        why = NoSuchOutputFileReason();
        return false;
    }
    const std::size_t slot = static_cast<std::size_t>(file.slot);
    const bool committed = CommitSlot(slot, contents, why);
    AbandonSlot(slot); // after a commit, only frees the slot
    // Reset whether or not the commit worked, so a second commit is refused and a later abandon
    // does nothing.
    file.slot = -1;
    return committed;
}

bool AppendOutputFile(OutputFile& file, const std::string& part, std::string& why)
{
    SlotsLocked held;
    if (file.slot < 0) {
        why = NoSuchOutputFileReason();
        return false;
    }
    // A failed append keeps the slot; the caller still has to abandon the file.
    return AppendSlot(static_cast<std::size_t>(file.slot), part, why);
}

void AbandonOutputFile(OutputFile& file)
{
    SlotsLocked held;
    if (file.slot >= 0) {
        AbandonSlot(static_cast<std::size_t>(file.slot));
        file.slot = -1;
    }
}
