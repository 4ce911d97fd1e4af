#pragma once
// The system's side of TFileStream, which each backend gives with its own calls (FileStream.cpp in its
// folder): claim the target, write a new file beside it and put that file in the target's place. A
// failure is reported as the kind of error; the order of the steps and the messages are the stream's.

#include "AnsiString.h"
#include "SystemError.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class FileReplacement {
public:
    FileReplacement();
    // Abandons the new file unless it has taken the target's place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens the file named by its Windows path and claims it for this process alone, unless it is
    // missing: a missing target is no failure, it is created whole when the new file takes its place.
    // Refuses a file that the system would not let a program create over (read-only, a folder).
    std::optional<SystemError> Claim(const AnsiString& fileName);
    // The full Windows path of the target, as Claim() made it, for the user to read.
    const AnsiString& FullPath() const;

    // Removes the files beside the target that IsReplacementName() names and no writer holds.
    void RemoveLeftovers();
    // Creates the new file beside the target, empty, under a name that ReplacementPrefix() begins and
    // that no other file has. Where the folder is missing or not writable, the reason is the one that
    // creating the target would give.
    std::optional<SystemError> Create();
    // Writes all of count bytes to the new file.
    bool Write(const void* buffer, size_t count);
    // Flushes the new file to disk.
    bool Flush();
    // Puts the new file in the target's place, with the permissions of the target it replaces. A
    // target that was missing is not replaced when it has appeared since.
    std::optional<SystemError> PutInPlace();
    // Removes the new file unless it has taken the target's place, and lets the target go.
    void Abandon() noexcept;

private:
    // The backend's handles.
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// The new file is written beside its target as ".<target's name>.<mark>XXXXXX", six letters or digits making
// the name unique. The mark tells whose file it is, so that each writer takes only its own for leftovers:
// the file stream's has none, qxpack's outputs have theirs (HostFile.h); it is ASCII. The target's name is
// shortened, on a character boundary, where the whole would be longer than a file name may be (255 units:
// bytes of UTF-8, or UTF-16 code units).
inline constexpr size_t ReplacementSuffixLength = 6;

std::string ReplacementPrefix(std::string_view targetName, std::string_view mark = {});
std::u16string ReplacementPrefix(std::u16string_view targetName, std::string_view mark = {});

// Whether name is one that a writer of the target gives its new file: the file is a leftover unless a
// writer at work still holds it.
bool IsReplacementName(std::string_view name, std::string_view targetName, std::string_view mark = {});
bool IsReplacementName(std::u16string_view name, std::u16string_view targetName, std::string_view mark = {});
