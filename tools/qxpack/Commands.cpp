#include "Commands.h"

#include "Console.h"
#include "Exceptions.h"
#include "DecodePayload.h"
#include "HostFile.h"
#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "PeImage.h"
#include "Product.h"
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

// A command's input as a stream for the decoder, read once from where it stands. A command that reads a
// payload opens it first (OpenPayload), which reads the input's first bytes: they are handed to the
// decoder again by Read before the rest. An updater program's payload is read out of the program, which
// is read whole for it.
class InputStream : public TStream {
public:
    // A regular file that holds more than limit allows is refused before it is read.
    InputStream(const std::string& path, InputLimit limit)
        : file_(path)
        , limit_(limit)
    {
        RefuseIfLarger(limit_);
    }

    // What messages call the input.
    const std::string& Name() const { return file_.Name(); }
    // What messages about its payload call it.
    std::string PayloadName() const { return program_.empty() ? Name() : Name() + "'s " + PayloadResourceName; }
    bool IsProgram() const { return !program_.empty(); }
    // The bytes that Read has yet to give; -1 where a pipe or a device does not tell.
    int64_t BytesLeft() const
    {
        const int64_t unread = IsProgram() ? 0 : file_.BytesLeft();
        return unread < 0 ? unread : unread + static_cast<int64_t>(replay_.size());
    }
    const HostInput& File() const { return file_; }
    std::optional<HostFileId> FileId() const { return file_.FileId(); }

    // The whole input. One that goes on past the limit (a pipe, a device such as /dev/zero) is read no
    // further and refused.
    std::vector<uint8_t> ReadAll()
    {
        std::vector<uint8_t> bytes;
        ReadRest(bytes, limit_);
        return bytes;
    }

    // Finds the payload, before anything else is read. An input that starts as a Windows program does
    // ("MZ") is one: its payload resource is the payload, and a program without one, or one that the
    // PE reader refuses, is refused. Any other input is a payload itself.
    void OpenPayload()
    {
        const size_t start = file_.Read(start_.data(), start_.size());
        replay_ = std::span<const uint8_t>(start_).first(start);
        if (start < kProgramMark.size() || !std::ranges::equal(replay_.first(kProgramMark.size()), kProgramMark))
            return;
        ReadRest(program_, {kMaxUpdaterTemplate, UpdaterTooLarge});
        std::optional<std::span<const uint8_t>> payload;
        try {
            payload = FindPayload(program_);
        } catch (const pe::ImageError& e) {
            throw std::runtime_error(Name() + " " + e.what());
        }
        if (!payload)
            throw std::runtime_error(Name() + " is a Windows program without an updater's payload");
        replay_ = *payload;
    }

    // The payload's header, which Read still gives.
    std::array<uint8_t, payload::kHeaderSize> Header() const
    {
        if (replay_.size() < payload::kHeaderSize)
            throw std::runtime_error(PayloadName() + " is not a payload: shorter than its 16-byte header");
        std::array<uint8_t, payload::kHeaderSize> header;
        std::ranges::copy(replay_.first(header.size()), header.begin());
        return header;
    }

    // What OpenPayload read or found first, then the input straight into the caller's buffer (the
    // decoder's), rather than into a copy of our own first.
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
    static constexpr std::array<uint8_t, 2> kProgramMark {'M', 'Z'};

    void RefuseIfLarger(InputLimit limit) const
    {
        if (file_.BytesLeft() > static_cast<int64_t>(limit.bytes))
            throw limit.tooLarge(Name());
    }

    // Appends the rest of the input to bytes, which hold no more than limit allows when it is done.
    void ReadRest(std::vector<uint8_t>& bytes, InputLimit limit)
    {
        RefuseIfLarger(limit);
        bytes.reserve(bytes.size() + static_cast<size_t>(std::max<int64_t>(file_.BytesLeft(), 0)));
        uint8_t chunk[1 << 16];
        int32_t n;
        while ((n = Read(chunk, sizeof chunk)) > 0) {
            if (bytes.size() + static_cast<size_t>(n) > limit.bytes)
                throw limit.tooLarge(Name());
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }

    HostInput file_;
    InputLimit limit_;
    std::array<uint8_t, payload::kHeaderSize> start_ {}; // the input's first bytes
    std::vector<uint8_t> program_;                         // the whole input, when it is a program
    std::span<const uint8_t> replay_;                      // bytes that Read gives before reading on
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
        throw std::runtime_error(source.PayloadName() + " is damaged: " + sums);
    } catch (const EReadError&) {
        throw std::runtime_error(source.PayloadName() +
                                 ": the payload is cut short: it ends before its header or its packed bytes do");
    } catch (const EPayloadError&) {
        throw std::runtime_error(source.PayloadName() + ": the payload is malformed: its packed bytes do not expand");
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
    source.OpenPayload();
    HostOutput file(output);
    RefuseOverwriting(file, source, source.IsProgram() ? "the updater" : "the payload", "the unpacked file");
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
    source.OpenPayload();
    const auto header = source.Header();
    const int32_t packed = payload::GetInt32(&header[payload::kPackedSizeOffset]);
    if (packed < 0)
        throw std::runtime_error(source.PayloadName() + " is not a payload: its header claims " +
                                 std::to_string(packed) + " packed bytes");
    // A regular file's size tells whether the packed stream is all there; anything else may be endless,
    // such as /dev/zero, and only its header is read.
    const int64_t left = source.BytesLeft();
    const int64_t held = left - static_cast<int64_t>(payload::kHeaderSize);
    if (left >= 0 && held < packed)
        throw std::runtime_error(source.PayloadName() + " is cut short: its header claims " + std::to_string(packed) +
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
    std::string report = source.IsProgram()
        ? std::string("payload:          ") + PayloadResourceName + " of a Windows program\n" + text
        : text;
    if (unpacked > 0)
        std::snprintf(text, sizeof text, "ratio:            %.2f%%\n", 100.0 * packed / unpacked);
    else
        std::snprintf(text, sizeof text, "ratio:            -\n");
    WriteOutput(report + text);
}

void Verify(const std::string& input)
{
    InputStream source(input, kPayloadLimit);
    source.OpenPayload();
    const auto header = source.Header();
    if (!payload::IsSummed(header.data()))
        throw std::runtime_error(source.PayloadName() + " carries no sum: its first four bytes are not " +
                                 payload::kSummedMarker);
    CountingStream nowhere;
    DecodeInput(source, nowhere);
    char text[96];
    std::snprintf(text, sizeof text, ": the CRC-32 0x%08X of its %lld unpacked bytes holds\n",
                  static_cast<uint32_t>(payload::GetInt32(&header[payload::kSumOffset])),
                  static_cast<long long>(nowhere.Bytes()));
    WriteOutput(source.PayloadName() + text);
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
