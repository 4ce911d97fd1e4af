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
    const HostInput& File() const { return file_; }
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

// The template qxpack was installed with.
std::string DefaultTemplate()
{
    const std::string program = DefaultTemplatePath();
    try {
        HostInput probe(program);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("there is no template at " + program +
                                 ", where qxpack looks without --template: name the program to start from with "
                                 "--template PROGRAM");
    }
    return program;
}

// The signing command with the path of the file to sign for each %1, as one word of the shell's; a %1
// in quotes of its own ("%1", '%1', as installer scripts write it) is taken with them.
std::string SigningCommand(const std::string& command, const std::string& path)
{
    const std::string word = ShellWord(path);
    std::string result;
    for (size_t at = 0; at < command.size();) {
        const char c = command[at];
        if (command.compare(at, 2, "%1") == 0) {
            result += word;
            at += 2;
        } else if ((c == '"' || c == '\'') && command.compare(at + 1, 3, std::string("%1") + c) == 0) {
            result += word;
            at += 4;
        } else {
            result += c;
            ++at;
        }
    }
    return result;
}

// Checks a made program, as read back: it carries data, and when signed one signature. what names it
// in the messages.
void CheckMade(std::span<const uint8_t> program, std::span<const uint8_t> data, bool isSigned, const std::string& what)
{
    // The program failing its own reading is a fault of what made it, told as such.
    const std::string notCarried = what + " does not carry the data file: ";
    try {
        CheckUpdater(program, data);
        if (isSigned)
            pe::CheckSigned(program);
    } catch (const Exception&) {
        throw std::runtime_error(notCarried + "its payload cannot be read back");
    } catch (const pe::ImageError& e) {
        if (isSigned)
            throw std::runtime_error(what + " " + e.what());
        throw std::runtime_error(notCarried + "its payload cannot be read back");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(notCarried + e.what());
    }
}

std::runtime_error SignedTooLarge(const std::string& name)
{
    return std::runtime_error("the signing command made " + name + " larger than any updater");
}

// Runs the signing command on the made program, written into output's new file, and gives the file as
// the command left it, once checked.
std::vector<uint8_t> Sign(HostOutput& output, std::span<const uint8_t> made, const std::string& command,
                          std::span<const uint8_t> data)
{
    output.Write(made.data(), made.size());
    const std::string path = output.HandOverNewFile();
    const int code = RunShellCommand(SigningCommand(command, path));
    if (code != 0)
        throw std::runtime_error("the signing command failed with exit code " + std::to_string(code));
    std::vector<uint8_t> signedProgram;
    try {
        signedProgram = InputStream(path, {kMaxUpdaterTemplate, SignedTooLarge}).ReadAll();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("the signing command left no program to read: ") + e.what());
    }
    CheckMade(signedProgram, data, true, "the signed program");
    output.DiscardNewFile();
    return signedProgram;
}

} // namespace

void MakeUpdater(const std::string& data, const std::string& output, const UpdaterOptions& options)
{
    const std::string templatePath = options.templatePath ? *options.templatePath : DefaultTemplate();
    InputStream templateSource(templatePath, {kMaxUpdaterTemplate, UpdaterTemplateTooLarge});
    const std::vector<uint8_t> program = templateSource.ReadAll();
    const auto checkTemplate = [&](auto step) {
        try {
            return step();
        } catch (const pe::ImageError& e) {
            throw std::runtime_error(templateSource.Name() + " " + e.what());
        }
    };
    checkTemplate([&] { CheckUpdaterTemplate(program, options.fileVersion); });
    if (std::optional<std::string> folder = MissingFolderOf(output))
        throw std::runtime_error("cannot write " + output + ": the folder " + *folder + " does not exist");
    HostOutput file(output);
    if (options.signCommand && file.WritesInPlace())
        throw std::runtime_error("cannot sign " + file.Name() +
                                 ": there is no file to sign; give OUTPUT a file's name");
    RefuseOverwriting(file, templateSource, "the template", "the made program");
    file.NewFileLike(templateSource.File());

    InputStream dataSource(data, {kMaxUpdaterData, UpdaterDataTooLarge});
    RefuseOverwriting(file, dataSource, "the data file", "the made program");
    const std::vector<uint8_t> bytes = dataSource.ReadAll();
    CheckUpdaterData(bytes, dataSource.Name());
    std::vector<uint8_t> payload;
    {
        ProgressLine progress;
        payload = PackPayload(bytes, options.level, [&](size_t done, size_t total) { progress(done, total); });
    }
    std::vector<uint8_t> made = checkTemplate([&] { return WriteUpdater(program, payload, options.fileVersion); });
    CheckMade(made, bytes, false, "the program made");
    if (options.signCommand)
        made = Sign(file, made, *options.signCommand, bytes);

    file.Write(made.data(), made.size());
    file.Commit();
    std::string report = output + ": SHA-256 " + Sha256Hex(made) + "\n";
    if (!options.signCommand)
        report += "The program is unsigned: sign it with your code signing certificate before you publish it "
                  "(--sign COMMAND, osslsigncode sign, or signtool sign on Windows).\n";
    // Beside a program written to standard output, the report goes to standard error.
    if (file.ToStandardOutput())
        WriteError(report);
    else
        WriteOutput(report);
}
