#pragma once
// Small helpers over POSIX file descriptors, shared by the Linux backend (the file stream, the
// registry, the host files) and the Wine prefix library.

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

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

    // Gives the new file the permissions and owner of the file it replaces (replaced), or those of a
    // newly created file when replaced is null, and flushes it to disk: 0 or an errno value.
    int Flush(const struct stat* replaced);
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

// Writes all of data; false (errno set) when it cannot.
bool WriteAll(int fd, const char* data, size_t size);

// Puts insertion into the file at path at offset, unless the file has changed since source, which
// reads it, was opened and its status read (someone else has written it meanwhile, and their version
// wins). The file keeps every name: through a link the file it names is written, and the link stays.
// A file with one name is replaced atomically, with the same permissions and owner; a file with
// more than one name is written in place, as Wine's server writes it, once its new size fits on the
// disk. True when the insertion is in the file.
bool InsertIntoFileIfUnchanged(const std::string& path, int source, const struct stat& read, size_t offset,
                               const std::string& insertion);
