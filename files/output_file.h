// The one way the console twin writes a file the user named. A regular file
// (or a new one) appears whole or not at all: it is written under a
// temporary name beside it and renamed into place, keeping an existing
// file's permissions (and owner, where the system allows); a symbolic link is
// followed and its target replaced. A path that exists and is not a regular
// file (a device such as /dev/null or NUL, a FIFO, the program's own standard
// error) is written directly, never renamed over. "-", or a path that is the
// program's standard output, is standard output.
// Where the folder takes no new name (one of another user's, /proc), a file
// that may be written is rewritten in place, but only once room for the
// whole of it is taken, so that a full disk leaves the old contents; a file
// that readers must never see half of, or one made as it goes, is refused
// there instead. The standard streams are never an output file.
// Every catchable ending removes every temporary file; one already renamed
// into place stays.
#pragma once

#include <string>

// Whether a file may be rewritten in place where its folder takes no new
// name.
enum class InPlace { Allowed, Refused };

// A file being written; an index into the platform file's table of them.
struct OutputFile {
    int slot = -1;
};

// Checks that `path` can be written and makes what writing it needs, so that
// a path that cannot be written fails before any run. False with the
// system's reason in `why`.
// `onWait`, if given, is told the path of a FIFO that has no reader yet,
// before the wait for one.
bool BeginOutputFile(const std::string& path, InPlace inPlace, OutputFile& file, std::string& why,
    void (*onWait)(const std::string& path) = nullptr);
// Whether two files begun are one file, however each was spelt (a link, a
// second name, "./"): the same file or, for new ones, the same name in the
// same folder. Devices and standard output are never the same file here.
bool SameOutputFile(const OutputFile& one, const OutputFile& other);
// Whether the file begun is the existing file at `path` (one the program
// reads), however each was spelt.
bool OutputIsFile(const OutputFile& file, const std::string& path);
// Whether the file begun is the program's standard output.
bool IsStandardOutput(const OutputFile& file);
// Writes `part` now, for a file made as it goes: under its temporary name
// until it is committed. False with the system's reason in `why`.
bool AppendOutputFile(OutputFile& file, const std::string& part, std::string& why);
// Writes `contents` (after what was appended) and puts the file in place. False with the system's
// reason in `why`; then nothing is left under a temporary name.
bool CommitOutputFile(OutputFile& file, const std::string& contents, std::string& why);
// Gives up a file begun and not committed: its temporary name is removed.
void AbandonOutputFile(OutputFile& file);
// Every file begun and not committed, as a signal or Ctrl-C ends the
// program. On Linux only what a signal handler may do.
void AbandonAllOutputFiles();
