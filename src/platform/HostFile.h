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

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// Where a command's result goes. An OUTPUT that names a file, new or existing, is replaced only when
// complete, keeping its permissions: the bytes go to a new file beside it (named as ReplacementPrefix()
// begins), which Commit() puts in its place and anything else removes, also when the program is
// interrupted (InstallInterruptHandling()). Through a link, the file it leads to is replaced. An OUTPUT
// that names a stream (`-` for standard output, a pipe, a device such as NUL or /dev/stdout) cannot be
// replaced and is written in place, so there a failure can leave part of the result behind.
class HostOutput {
public:
    explicit HostOutput(const std::string& path);
    ~HostOutput();
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    // Writes all of count bytes.
    void Write(const void* buffer, size_t count);
    // Flushes the bytes and puts the new file in OUTPUT's place.
    void Commit();
    // Whether the bytes go to standard output: `-`, or on Linux a name for its descriptor.
    bool ToStandardOutput() const;

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// Whether two paths name the same file, by any name (a link, another spelling); false where either
// names none.
bool SameHostFile(const std::string& one, const std::string& other);

// The folder in which a file at path would be made, as messages name it, when that folder does not
// exist; nothing when it does.
std::optional<std::string> MissingFolderOf(const std::string& path);

// The folder of the running program, where the files shipped beside it are.
std::string ProgramFolder();

// Interruptions become clean exits, and a refused output an error: an interrupted program (Ctrl+C, a
// closed console or terminal, a termination request) removes the new file of its HostOutput before it
// ends, and a closed pipe or a file-size limit makes a write fail rather than end the program.
void InstallInterruptHandling();
