#include "Commands.h"

#include "Console.h"
#include "Exceptions.h"
#include "DecodePayload.h"
#include "HostFile.h"
#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "PeImage.h"
#include "Sha256.h"
#include "Stream.h"
#include "UpdaterProgram.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

std::runtime_error PayloadTooLarge(const std::string& name)
{
    return std::runtime_error(name + " is too large: payloads hold at most 2147483647 bytes");
}

// Percentage of the input parsed, redrawn in place on a terminal once a job has run for a second.
class ProgressLine {
public:
    ProgressLine()
        : start_(std::clock())
    {
    }

    void operator()(size_t done, size_t total)
    {
        // Processor time: packing keeps one core busy, so it tells the elapsed time well enough and
        // <chrono> does not build with the Shift-JIS execution character set.
        if (total == 0 || std::clock() - start_ < CLOCKS_PER_SEC)
            return;
        char text[32];
        std::snprintf(text, sizeof text, "qxpack: packing %3d%%", static_cast<int>(done * 100 / total));
        line_.Show(text);
    }

private:
    StatusLine line_;
    std::clock_t start_;
};

// The most bytes a command takes from an input, and the refusal of more, handed the input's name.
struct InputLimit {
    size_t bytes;
    std::runtime_error (*tooLarge)(const std::string& name);
};

// Nothing larger than INT32_MAX bytes fits a payload's signed 32-bit sizes.
const InputLimit kPayloadLimit {INT32_MAX, PayloadTooLarge};

// A command's input as a stream for the decoder, read once from where it stands. The decoder reads
// the payload's header itself, so the header that a command reads first is handed to the decoder
// again by Read before the rest.
class InputStream : public TStream {
public:
    // A regular file that holds more than limit allows is refused before it is read.
    InputStream(const std::string& path, InputLimit limit)
        : file_(path)
        , limit_(limit)
    {
        if (file_.BytesLeft() > static_cast<int64_t>(limit_.bytes))
            throw limit_.tooLarge(Name());
    }

    // What messages call the input.
    const std::string& Name() const { return file_.Name(); }
    int64_t BytesLeft() const { return file_.BytesLeft(); }
    std::optional<HostFileId> FileId() const { return file_.FileId(); }

    // The whole input. One that goes on past the limit (a pipe, a device such as /dev/zero) is read no
    // further and refused.
    std::vector<uint8_t> ReadAll()
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(static_cast<size_t>(std::max<int64_t>(file_.BytesLeft(), 0)));
        uint8_t chunk[1 << 16];
        int32_t n;
        while ((n = Read(chunk, sizeof chunk)) > 0) {
            if (bytes.size() + static_cast<size_t>(n) > limit_.bytes)
                throw limit_.tooLarge(Name());
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // Reads a payload's header, before anything else is read; Read gives it again.
    std::array<uint8_t, payload::kHeaderSize> ReadHeader()
    {
        if (file_.Read(header_.data(), header_.size()) < header_.size())
            throw std::runtime_error(Name() + " is not a payload: shorter than its 16-byte header");
        replay_ = header_;
        return header_;
    }

    // The header first when a command has read it, then the input straight into the caller's buffer
    // (the decoder's), rather than into a copy of our own first.
    int32_t Read(void* buffer, int32_t count) override
    {
        if (count <= 0)
            return 0;
        const size_t replayed = std::min(replay_.size(), static_cast<size_t>(count));
        if (replayed > 0) {
            std::memcpy(buffer, replay_.data(), replayed);
            replay_ = replay_.subspan(replayed);
        }
        return static_cast<int32_t>(replayed + file_.Read(static_cast<char*>(buffer) + replayed, count - replayed));
    }

    int32_t Write(const void*, int32_t) override { return 0; }

private:
    HostInput file_;
    InputLimit limit_;
    std::array<uint8_t, payload::kHeaderSize> header_ {};
    std::span<const uint8_t> replay_; // header bytes that Read gives before reading on
};

// Refuses to write output over input, by whatever names they are reached: the bytes being read would
// be lost. what is what the message calls the input, result what it calls the command's result.
void RefuseOverwriting(const HostOutput& output, const InputStream& input, const std::string& what,
                       const std::string& result)
{
    const std::optional<HostFileId> written = output.FileId();
    const std::optional<HostFileId> read = input.FileId();
    if (written && read && SameFile(*written, *read))
        throw std::runtime_error(output.Name() + " is " + what + " itself: give " + result + " a name of its own");
}

// Decodes the payload in source into destination, checking the sum of a summed payload. The decoder's
// messages do not say which input they are about: these do.
void DecodeInput(InputStream& source, TStream& destination)
{
    try {
        DecodeCheckedPayload(source, destination);
    } catch (const EPayloadSumError& e) {
        char sums[96];
        std::snprintf(sums, sizeof sums, "the unpacked bytes sum to 0x%08X, the payload carries 0x%08X", e.Computed,
                      e.Carried);
        throw std::runtime_error(source.Name() + " is damaged: " + sums);
    } catch (const EReadError&) {
        throw std::runtime_error(source.Name() + ": the payload is cut short: it ends before its header or its packed "
                                                 "bytes do");
    } catch (const EPayloadError&) {
        throw std::runtime_error(source.Name() + ": the payload is malformed: its packed bytes do not expand");
    }
}

// A destination that takes every byte and keeps only their count.
class CountingStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override
    {
        bytes_ += count > 0 ? count : 0;
        return count;
    }

    int64_t Bytes() const { return bytes_; }

private:
    int64_t bytes_ = 0;
};

} // namespace

void Pack(const std::string& input, const std::string& output, PackLevel level)
{
    InputStream source(input, kPayloadLimit);
    HostOutput file(output);
    RefuseOverwriting(file, source, "the input", "the payload");
    std::vector<uint8_t> bytes = source.ReadAll();
    std::vector<uint8_t> payload;
    {
        ProgressLine progress;
        payload = PackPayload(bytes, level, [&](size_t done, size_t total) { progress(done, total); });
    }
    file.Write(payload.data(), payload.size());
    file.Commit();
}

void Unpack(const std::string& input, const std::string& output)
{
    InputStream source(input, kPayloadLimit);
    HostOutput file(output);
    RefuseOverwriting(file, source, "the payload", "the unpacked file");
    // A refused write raises the output's error at once.
    TWriteOnlyStream destination([&](const void* buffer, int32_t count) {
        file.Write(buffer, static_cast<size_t>(count));
        return count;
    });
    DecodeInput(source, destination);
    file.Commit();
}

void Info(const std::string& input)
{
    InputStream source(input, kPayloadLimit);
    const auto header = source.ReadHeader();
    const int32_t packed = payload::GetInt32(&header[payload::kPackedSizeOffset]);
    // A regular file's size tells whether the packed stream is all there; anything else may be endless,
    // such as /dev/zero, and only its header is read.
    const int64_t held = source.BytesLeft();
    if (held >= 0 && held < packed)
        throw std::runtime_error(source.Name() + " is cut short: its header claims " + std::to_string(packed) +
                                 " packed bytes, it holds " + std::to_string(held));
    std::string tag;
    for (size_t i = 0; i < payload::kMarkerSize; ++i) {
        char text[8];
        uint8_t c = header[payload::kMarkerOffset + i];
        if (c >= 0x20 && c < 0x7F)
            std::snprintf(text, sizeof text, "%c", c);
        else
            std::snprintf(text, sizeof text, "\\x%02X", c);
        tag += text;
    }
    const bool summed = payload::IsSummed(header.data());
    int32_t unpacked = payload::GetInt32(&header[payload::kUnpackedSizeOffset]);
    uint32_t reserved = static_cast<uint32_t>(payload::GetInt32(&header[payload::kReservedOffset]));
    char text[256];
    std::snprintf(text, sizeof text,
                  "first four bytes: %s (%s)\n"
                  "packed size:      %d\n"
                  "unpacked size:    %d\n"
                  "%s0x%08X\n",
                  tag.c_str(), summed ? "carries a CRC-32" : "carries no sum", packed, unpacked,
                  summed ? "CRC-32:           " : "reserved:         ", reserved);
    std::string report = text;
    if (unpacked > 0)
        std::snprintf(text, sizeof text, "ratio:            %.2f%%\n", 100.0 * packed / unpacked);
    else
        std::snprintf(text, sizeof text, "ratio:            -\n");
    WriteOutput(report + text);
}

void Verify(const std::string& input)
{
    InputStream source(input, kPayloadLimit);
    const auto header = source.ReadHeader();
    if (!payload::IsSummed(header.data()))
        throw std::runtime_error(source.Name() + " carries no sum: its first four bytes are not " +
                                 payload::kSummedMarker);
    CountingStream nowhere;
    DecodeInput(source, nowhere);
    char text[96];
    std::snprintf(text, sizeof text, ": the CRC-32 0x%08X of its %lld unpacked bytes holds\n",
                  static_cast<uint32_t>(payload::GetInt32(&header[payload::kSumOffset])),
                  static_cast<long long>(nowhere.Bytes()));
    WriteOutput(source.Name() + text);
}

namespace {

// The qxupdate.exe in the folder of the running qxpack, as in dist/.
std::string DefaultTemplate()
{
    const std::string folder = ProgramFolder();
    const std::string program = folder + "/qxupdate.exe";
    try {
        HostInput probe(program);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("there is no qxupdate.exe beside qxpack in " + folder +
                                 ": name the program to start from with --template PROGRAM");
    }
    return program;
}

} // namespace

void MakeUpdater(const std::string& data, const std::string& output, const std::optional<std::string>& templateNamed,
                 PackLevel level)
{
    const std::string templatePath = templateNamed ? *templateNamed : DefaultTemplate();
    InputStream templateSource(templatePath, {kMaxUpdaterTemplate, UpdaterTemplateTooLarge});
    const std::vector<uint8_t> program = templateSource.ReadAll();
    const auto checkTemplate = [&](auto step) {
        try {
            return step();
        } catch (const pe::ImageError& e) {
            throw std::runtime_error(templateSource.Name() + " " + e.what());
        }
    };
    checkTemplate([&] { CheckUpdaterTemplate(program); });
    if (std::optional<std::string> folder = MissingFolderOf(output))
        throw std::runtime_error("cannot write " + output + ": the folder " + *folder + " does not exist");
    HostOutput file(output);
    RefuseOverwriting(file, templateSource, "the template", "the made program");

    InputStream dataSource(data, {kMaxUpdaterData, UpdaterDataTooLarge});
    RefuseOverwriting(file, dataSource, "the data file", "the made program");
    const std::vector<uint8_t> bytes = dataSource.ReadAll();
    CheckUpdaterData(bytes, dataSource.Name());
    std::vector<uint8_t> payload;
    {
        ProgressLine progress;
        payload = PackPayload(bytes, level, [&](size_t done, size_t total) { progress(done, total); });
    }
    const std::vector<uint8_t> made = checkTemplate([&] { return WriteUpdater(program, payload); });
    // The made program failing its own reading is a fault of qxpack's, told as such.
    const std::runtime_error notCarried("the program made does not carry the data file: its payload cannot be read back");
    try {
        CheckUpdater(made, bytes);
    } catch (const Exception&) {
        throw notCarried;
    } catch (const pe::ImageError&) {
        throw notCarried;
    }

    file.Write(made.data(), made.size());
    file.Commit();
    const std::string report = output + ": SHA-256 " + Sha256Hex(made) +
        "\nThe program is unsigned: sign it with your code signing certificate before you publish it "
        "(osslsigncode sign, or signtool sign on Windows).\n";
    // Beside a program written to standard output, the report goes to standard error.
    if (file.ToStandardOutput())
        WriteError(report);
    else
        WriteOutput(report);
}
