// qxpack: makes, expands and describes the updater's payloads.

#include "DecodePayload.h"
#include "Packer.h"
#include "PayloadFormat.h"
#include "Stream.h"
#include "Terminal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: qxpack pack [--fast] INPUT PAYLOAD   pack INPUT into a payload (--fast: quicker, larger)\n"
    "       qxpack unpack PAYLOAD OUTPUT         expand a payload\n"
    "       qxpack info PAYLOAD                  show a payload's header\n"
    "       qxpack -h | --help                   show this text\n";

struct UsageError {};

std::runtime_error FileError(const char* what, const fs::path& path, int error)
{
    return std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

std::runtime_error TooLarge(const fs::path& path)
{
    return std::runtime_error(path.string() + " is too large: payloads hold at most 2147483647 bytes");
}

// Nothing larger than INT32_MAX bytes fits a payload's signed 32-bit sizes: such a file is refused
// before it is read, or, when its size is not known beforehand, as soon as it grows past that.
std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::error_code error;
    uintmax_t expected = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
    if (error)
        expected = 0;
    if (expected > INT32_MAX)
        throw TooLarge(path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw FileError("cannot open", path, errno);
    std::vector<uint8_t> bytes;
    bytes.reserve(expected);
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + n > INT32_MAX) {
            std::fclose(file);
            throw TooLarge(path);
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError != 0)
        throw FileError("cannot read", path, readError);
    return bytes;
}

// Where a command's result goes. A regular file, new or existing, is replaced only when complete:
// the bytes go to a temporary file in its directory, which Commit renames over it and anything else
// removes (through a symbolic link, the file it points to is replaced). Anything else, such as a pipe
// or /dev/stdout, cannot be replaced and is written directly.
class OutputFile {
public:
    explicit OutputFile(const fs::path& path)
    {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            file_ = std::fopen(path.c_str(), "wb");
            if (!file_)
                throw FileError("cannot open", path, errno);
            name_ = path;
            return;
        }
        target_ = fs::exists(status) ? fs::canonical(path) : path;
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
            name_ = target_.parent_path() /
                    ("." + target_.filename().string() + ".qxpack-" + std::to_string(random() % 1000000));
            // "x": create, and fail rather than reuse a file of someone else's.
            file_ = std::fopen(name_.c_str(), "wbx");
            if (!file_ && errno != EEXIST)
                throw FileError("cannot create", name_, errno);
        }
        if (!file_)
            throw FileError("cannot create", name_, EEXIST);
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ~OutputFile()
    {
        if (file_)
            std::fclose(file_);
        if (!committed_ && !target_.empty()) {
            std::error_code ignored;
            fs::remove(name_, ignored);
        }
    }

    // Bytes stored, which is fewer than count when the disk refuses them.
    size_t Write(const void* data, size_t count) { return std::fwrite(data, 1, count, file_); }

    void Commit()
    {
        bool flushed = std::fflush(file_) == 0;
        int error = errno;
        bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!flushed || !closed)
            throw FileError("cannot write", name_, flushed ? errno : error);
        if (!target_.empty())
            fs::rename(name_, target_);
        committed_ = true;
    }

private:
    fs::path target_; // the file to replace; empty when written directly
    fs::path name_;   // the file written
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// The decoder's destination: a write-only stream into the output file.
class OutputStream : public TStream {
public:
    explicit OutputStream(OutputFile& file)
        : file_(file)
    {
    }

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override
    {
        return count <= 0 ? 0 : static_cast<int32_t>(file_.Write(buffer, static_cast<size_t>(count)));
    }

private:
    OutputFile& file_;
};

// Percentage of the input parsed, redrawn in place on a terminal once a job has run for a second.
class ProgressLine {
public:
    ProgressLine()
        : enabled_(IsTerminal(stderr))
        , start_(std::clock())
    {
    }

    ~ProgressLine()
    {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }

    void operator()(size_t done, size_t total)
    {
        // Processor time: packing keeps one core busy, so it tells the elapsed time well enough and
        // <chrono> does not build with the Shift-JIS execution character set.
        if (!enabled_ || total == 0 || std::clock() - start_ < CLOCKS_PER_SEC)
            return;
        std::fprintf(stderr, "\rqxpack: packing %3d%%", static_cast<int>(done * 100 / total));
        std::fflush(stderr);
        shown_ = true;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::clock_t start_;
};

void Pack(const fs::path& input, const fs::path& output, PackLevel level)
{
    std::vector<uint8_t> bytes = ReadFile(input);
    std::vector<uint8_t> payload;
    {
        ProgressLine progress;
        payload = PackPayload(bytes, level, [&](size_t done, size_t total) { progress(done, total); });
    }
    OutputFile file(output);
    if (file.Write(payload.data(), payload.size()) != payload.size())
        throw FileError("cannot write", output, errno);
    file.Commit();
}

void Unpack(const fs::path& input, const fs::path& output)
{
    std::vector<uint8_t> payload = ReadFile(input);
    TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
    OutputFile file(output);
    OutputStream destination(file);
    // The decoder's messages do not say which file they are about.
    try {
        DecodePayload(source, destination);
    } catch (const EWriteError& e) {
        throw std::runtime_error(output.string() + ": " + e.what());
    } catch (const Exception& e) {
        throw std::runtime_error(input.string() + ": " + e.what());
    }
    file.Commit();
}

void Info(const fs::path& input)
{
    std::vector<uint8_t> bytes = ReadFile(input);
    if (bytes.size() < payload::kHeaderSize)
        throw std::runtime_error(input.string() + " is not a payload: shorter than its 16-byte header");
    std::string tag;
    for (size_t i = 0; i < payload::kMarkerSize; ++i) {
        char text[8];
        uint8_t c = bytes[payload::kMarkerOffset + i];
        if (c >= 0x20 && c < 0x7F)
            std::snprintf(text, sizeof text, "%c", c);
        else
            std::snprintf(text, sizeof text, "\\x%02X", c);
        tag += text;
    }
    int32_t packed = payload::GetInt32(&bytes[payload::kPackedSizeOffset]);
    int32_t unpacked = payload::GetInt32(&bytes[payload::kUnpackedSizeOffset]);
    uint32_t reserved = static_cast<uint32_t>(payload::GetInt32(&bytes[payload::kReservedOffset]));
    std::printf("first four bytes: %s\n", tag.c_str());
    std::printf("packed size:      %d\n", packed);
    std::printf("unpacked size:    %d\n", unpacked);
    std::printf("reserved:         0x%08X\n", reserved);
    if (unpacked > 0)
        std::printf("ratio:            %.2f%%\n", 100.0 * packed / unpacked);
    else
        std::printf("ratio:            -\n");
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty())
        throw UsageError();
    const std::string& verb = args[0];
    if (verb == "pack") {
        PackLevel level = PackLevel::Best;
        std::vector<std::string> files;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--fast")
                level = PackLevel::Fast;
            else
                files.push_back(args[i]);
        }
        if (files.size() != 2)
            throw UsageError();
        Pack(files[0], files[1], level);
    } else if (verb == "unpack" && args.size() == 3) {
        Unpack(args[1], args[2]);
    } else if (verb == "info" && args.size() == 2) {
        Info(args[1]);
    } else {
        throw UsageError();
    }
    return 0;
}

// The message on one line, whatever it holds.
std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError&) {
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const std::bad_alloc&) {
        std::fputs("qxpack: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qxpack: %s\n", OneLine(e.what()).c_str());
        return 1;
    }
}
