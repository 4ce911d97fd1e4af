#pragma once
// Small helpers over POSIX file descriptors, shared by the file stream and the registry. Only the
// sources of this folder include this header.

#include <optional>
#include <string>

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    // Closes now and reports the error of close(): 0 or an errno value.
    int Close();

private:
    int fd_ = -1;
};

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Creates an empty file with a fresh name in the directory of target (".name.XXXXXX"), open for
// reading and writing. Returns the descriptor and fills tempPath; an invalid descriptor (errno set)
// on failure.
UniqueFd CreateTempBeside(const std::string& target, std::string& tempPath);

// Writes all of data; false (errno set) when it cannot.
bool WriteAll(int fd, const char* data, size_t size);

// Makes a rename in the directory of path durable. Failures are ignored: the rename has happened.
void SyncDirectoryOf(const std::string& path);

// Replaces the file at path, atomically, with replacement (same permissions and owner), unless its
// content is no longer expected: someone else has written it since it was read, and their version
// wins. True when the file was replaced.
bool ReplaceFileIfUnchanged(const std::string& path, const std::string& expected, const std::string& replacement);
