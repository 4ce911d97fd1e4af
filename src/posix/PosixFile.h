#pragma once
// What POSIX gives the Linux backend and the Wine prefix over file descriptors: reads and writes that
// a signal does not cut short, the temporary directory, and a file replaced by rename with what
// writers cut short left beside it.

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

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

// Calls call (a read or a write) again for as long as a signal interrupts it before it has done
// anything: its result, negative with errno set when it failed.
template <typename Call>
ssize_t Uninterrupted(Call call)
{
    ssize_t n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes all of data; false (errno set) when it cannot.
bool WriteAll(int fd, const char* data, size_t size);
// All of size bytes at offset at: false (errno set, or 0 for the file's end) when they cannot be had.
bool ReadAllAt(int fd, char* buffer, size_t size, off_t at);
bool WriteAllAt(int fd, const char* buffer, size_t size, off_t at);
// Copies the bytes of source from offset from, up to offset to or to its end, to the end of target.
bool CopyRange(int source, off_t from, off_t to, int target);

// Whether a process other than this one has the file of this status open, as /proc shows its
// descriptors (by device and inode). The processes of other users, whose descriptors cannot be read,
// are passed over.
bool OpenInAnotherProcess(const struct stat& file);

// The temporary directory: TMPDIR when it names one by an absolute path, else /tmp.
std::string TempDirectory();

// A file replaced by rename: the new content is written to a file of its own beside the target, which
// takes the target's place only once it is complete and on disk, so nobody ever sees the target half
// written. The new file is named as ReplacementPrefix() begins (FileReplacement.h), with the writer's
// mark, and locked while it is written; freed before Rename(), it is removed.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { Abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file, empty, beside target (a path whose links are resolved already): 0 or an
    // errno value.
    int Create(const std::string& target, std::string_view mark = {});
    int Fd() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }

    // Gives the new file the permissions and owner of the file it replaces (replaced), or when replaced
    // is null those of a newly created file (permissions less the umask), and flushes it to disk: 0 or
    // an errno value.
    int Flush(const struct stat* replaced, mode_t permissions = 0666);
    // Puts the new file in the target's place. A target that was missing when Flush() was called is
    // not replaced when it has appeared since (EEXIST): 0 or an errno value.
    int Rename();
    // Removes the new file unless it has taken the target's place.
    void Abandon() noexcept;

private:
    std::string target_;
    std::string path_;
    UniqueFd fd_;
    bool replaceExisting_ = false;
};

// Removes what writers that were cut short left beside target: files that IsReplacementName() names
// with their mark, that are ours and that no writer holds any more.
void RemoveLeftoversBeside(const std::string& target, std::string_view mark = {});
