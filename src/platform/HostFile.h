#pragma once
// Files named by the host system's own paths, for the command-line tool qxpack: a path is UTF-8 text
// on every system (on Windows it reaches the W functions, so a name in any language and a path longer
// than 260 characters work), and `-` names a standard stream. These follow a publisher's tool's rules,
// not the updater's (TFileStream): a link at the output is followed, hidden files are files like any
// other, and nothing is claimed. Each backend gives them (HostFile.cpp in its folder). Failures raise
// std::runtime_error with the message the user reads: what could not be done, the path, and why.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What tells one file from another, by whatever name or handle it is reached: on Linux its device and
// inode, on Windows its volume's serial number and its index there.
struct HostFileId {
    // 0 where the system does not tell: under Wine, for a standard stream that a Linux shell opened.
    uint64_t volume;
    uint64_t index;
};

// Whether two identities are one file's. Where a volume is not told, the index alone decides: two files
// that share only their index, on two volumes, are taken for one, and the run refused rather than a file
// lost.
inline bool SameFile(const HostFileId& one, const HostFileId& other)
{
    return one.index == other.index && (one.volume == other.volume || one.volume == 0 || other.volume == 0);
}

// An input read once, from where it stands: `-` and, on Linux, a name such as /dev/stdin or /dev/fd/3
// are read through the handle they stand for, as opening the name again would start a regular file
// over.
class HostInput {
public:
    explicit HostInput(const std::string& path);
    ~HostInput();
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    // What messages call the input: its path, or "standard input".
    const std::string& Name() const;
    // The bytes a regular file holds beyond those read from it; -1 for a pipe or a device, whose end
    // is not known beforehand.
    int64_t BytesLeft() const;
    // Reads count bytes, fewer only at the end of the input.
    size_t Read(void* buffer, size_t count);
    // The identity of a regular file, standard input's too; nothing for a pipe or a device.
    std::optional<HostFileId> FileId() const;

private:
    friend class HostOutput;
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// The mark in the names of HostOutput's new files (FileReplacement.h), which no other writer's carry.
inline constexpr std::string_view HostOutputMark = "qxpack-";

// Where a command's result goes. An OUTPUT that names a file, new or existing, is replaced only when
// complete, keeping its permissions: the bytes go to a new file beside it, named as ReplacementPrefix()
// with HostOutputMark begins and made at the first write, which Commit() puts in its place and anything
// else removes, also when the program is interrupted (InstallInterruptHandling()). Before it is made,
// what runs cut short left beside OUTPUT goes: files of that name and mark that are regular files of the
// folder (no links), the user's own, and that no run at work holds. Through a link, the file it leads to
// is replaced; on Windows a \\.\ or \\?\ path that names a file is a file too. An OUTPUT that names a
// stream (`-` for standard output, a pipe, a device such as NUL or /dev/stdout) cannot be replaced and is
// written in place, so there a failure can leave part of the result behind. On Windows a name that the
// system takes for another device (AUX, PRN, COM1-COM9, LPT1-LPT9, bare or with an extension, and NUL or
// CON with one) or for a stream of a file (a colon after the drive) is refused. Making an output writes
// nothing yet.
class HostOutput {
public:
    explicit HostOutput(const std::string& path);
    ~HostOutput();
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    // What messages call the output: its path, or "standard output".
    const std::string& Name() const;
    // The identity of the regular file that the output writes or replaces, standard output's too;
    // nothing for a file yet to be made, a pipe or a device.
    std::optional<HostFileId> FileId() const;

    // Writes all of count bytes.
    void Write(const void* buffer, size_t count);
    // Flushes the bytes and puts the new file in OUTPUT's place.
    void Commit();
    // Whether the bytes go to standard output: `-`, or on Linux a name for its descriptor.
    bool ToStandardOutput() const;
    // Whether OUTPUT is a stream written in place rather than a file replaced (see above).
    bool WritesInPlace() const;
    // A new file (where OUTPUT did not exist) gets the permissions of model as a copy of it does, rather
    // than those of a new file: on Linux model's permission bits less the umask; on Windows, where the
    // folder decides, nothing changes.
    void NewFileLike(const HostInput& model);

    // For an output that does not write in place: the new file with the bytes written so far, on disk
    // and, on Windows, closed, for another program to change or replace by its path (a signing tool);
    // its path, as that program takes it. Interrupted, the program still removes it.
    std::string HandOverNewFile();
    // Removes the new file, whatever it holds by now; the next Write makes another.
    void DiscardNewFile();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// The folder in which a file at path would be made, as messages name it, when that folder does not
// exist; nothing when it does.
std::optional<std::string> MissingFolderOf(const std::string& path);

// The template that qxpack makes updaters from when none is named: on Linux the qxupdate.exe in
// ../share/qxpack from the folder of its program (/usr/share/qxpack for /usr/bin/qxpack, as its package
// installs it), on Windows the one beside qxpack.exe (as in dist/).
std::string DefaultTemplatePath();

// path as one word of a command for the system's shell, which takes nothing in it for its own: quoted
// for sh on Linux, for cmd on Windows, which refuses a path with a % in it (cmd would read what follows
// as the name of a variable).
std::string ShellWord(const std::string& path);

// Runs command through the system's shell (sh -c on Linux, cmd /c on Windows), its standard streams
// qxpack's, and waits for it: its exit code, on Linux 128 + the signal's number where a signal ended it,
// as a shell tells it. Raises std::runtime_error when it cannot be started.
int RunShellCommand(const std::string& command);

// Interruptions become clean exits, and a refused output an error: an interrupted program (Ctrl+C, a
// closed console or terminal, a termination request) removes the new file of its HostOutput before it
// ends, where the system tells it (a killed program's file is the next run's to remove), and a closed
// pipe or a file-size limit makes a write fail rather than end the program.
void InstallInterruptHandling();
