#pragma once
// Wine's registry files (user.reg of a prefix), in Wine's own text format: the line
// "WINE REGISTRY Version 2", then each key as "[path\\of\\key] <unix time>" followed by "#time=" and
// its values ("name"="text", @= for the default value, str(N):"text", dword:xxxxxxxx, hex(N):bytes).
// Names and text are escaped C-style, \xNNNN being one UTF-16 unit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

struct RegValue {
    std::u16string name;  // empty for the default value
    uint32_t type = 0;
    size_t size = 0;  // of the data in bytes, as Windows counts them: text with its closing NUL
    std::u16string units;  // the data as UTF-16 units (an odd last byte left out): text with its closing NUL
};

struct RegKey {
    std::u16string path;  // components joined by '\\', relative to the file's root
    size_t offset = 0;  // where its "[" line starts in the file
    std::vector<RegValue> values;
};

// The lines of a registry file, each with the offset where it starts: from text in memory, or read
// in pieces from a file, so that only the line being read is held.
class RegLines {
public:
    explicit RegLines(std::string_view text) : text_(text) {}
    // The first size bytes of the file: its size when it was opened, so that a file that grows
    // meanwhile cannot keep us reading.
    RegLines(int fd, size_t size) : fd_(fd), unread_(size) {}

    // The next line without its line end; line stays valid until the next call.
    bool Get(std::string_view& line, size_t& offset);
    // Whether the last line had a CR before its LF, and whether it had no line end at all.
    bool LastLineHadCr() const { return lastCr_; }
    bool LastLineOpen() const { return lastOpen_; }
    // A read of the file failed.
    bool Failed() const { return failed_; }
    // The bytes read so far.
    size_t Size() const { return base_ + text_.size(); }

private:
    void Fill();

    int fd_ = -1;
    std::string_view text_;  // what is held: all of the text, or the file from offset base_ on
    std::string buffer_;
    size_t base_ = 0;
    size_t next_ = 0;  // where the next line starts in text_
    size_t unread_ = 0;  // the bytes of the file still to be read
    bool atEnd_ = false;
    bool failed_ = false;
    bool lastCr_ = false;
    bool lastOpen_ = false;
};

// What one pass over a registry file tells about one key.
struct RegScan {
    // The key exists: Wine writes no line for a key that has subkeys but no values of its own, so a
    // subkey's line also tells that its parent exists.
    bool keyExists = false;
    std::vector<RegKey> keys;  // the key and its subkeys, with their values, in file order
    // Where the key's lines go when it is added: before the first key that sorts after it, as Wine
    // saves its keys (depth first, the subkeys of each key sorted by name without regard to case).
    size_t insertAt = 0;
    bool atEnd = false;  // insertAt is the end of the file
    // What ends the file's last line when the key is added after it: nothing when it has a line end;
    // when it has none, a line end, or only LF after a CR it ends with, which was read as half of one.
    std::string lastLineClosing;
    bool crlf = false;  // the file's lines end with CR LF
};

// Reads the whole file, checking every line, and keeps the values of keyPath and its subkeys only.
// Nothing when the text is not a registry file, or cannot be read.
std::optional<RegScan> ScanRegistryFile(RegLines& lines, std::u16string_view keyPath);

// Key paths and value names are compared without regard to case, as Windows compares them.
const RegKey* FindKey(const std::vector<RegKey>& keys, std::u16string_view path);
const RegValue* FindValue(const RegKey& key, std::u16string_view name);

// The text that adds the empty key path at scan.insertAt, with the file's own line ends.
std::string KeyInsertion(const RegScan& scan, std::u16string_view path, int64_t unixTime);