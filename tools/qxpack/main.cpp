// qxpack: makes, expands and describes the updater's payloads.

#include "DecodePayload.h"
#include "Packer.h"
#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "PeImage.h"
#include "PosixFile.h"
#include "Sha256.h"
#include "Stream.h"
#include "Terminal.h"
#include "UpdaterProgram.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: qxpack pack [--fast] INPUT PAYLOAD   pack INPUT into a payload (--fast: quicker, larger)\n"
    "       qxpack unpack PAYLOAD OUTPUT         expand a payload, checking its sum\n"
    "       qxpack info PAYLOAD                  show a payload's header\n"
    "       qxpack verify PAYLOAD                expand a payload to nowhere: does its sum hold?\n"
    "       qxpack updater [--fast] [--template PROGRAM] DATA OUTPUT\n"
    "                                            write OUTPUT, a qxupdate.exe that installs DATA, made from\n"
    "                                            PROGRAM (by default the qxupdate.exe beside qxpack)\n"
    "       qxpack -h | --help                   show this text\n"
    "       qxpack --version                     show the version\n"
    "An input (pack's INPUT, the others' PAYLOAD) of - is standard input; a stream is read from where it stands.\n"
    "An OUTPUT (or pack's PAYLOAD) of - is standard output; a stream such as a pipe is written in place.\n";

struct UsageError {};

std::runtime_error FileError(const char* what, const fs::path& path, int error)
{
    return std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

std::runtime_error TooLarge(const fs::path& path)
{
    return std::runtime_error(path.string() + " is too large: payloads hold at most 2147483647 bytes");
}

// The temporary file being written, for the handler of SIGINT, SIGTERM and SIGHUP to remove: a fixed
// buffer, as a signal handler may only use async-signal-safe calls. Changed only with those signals
// blocked.
char gTempName[PATH_MAX];
volatile sig_atomic_t gTempNamed = 0;

extern "C" void RemoveTempAndDie(int signal)
{
    if (gTempNamed)
        unlink(gTempName);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Holds off SIGINT, SIGTERM and SIGHUP for its lifetime.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;
};

// Signals become errors or clean exits: a closed pipe and a file-size limit make the write fail
// (EPIPE, EFBIG), and an interruption removes the temporary file before the program ends.
void InstallSignalHandling()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// The descriptor that a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/3 stands for, or -1.
// Opening such a name again would start a new description: at offset 0, without the O_APPEND of
// `>> log`, and truncating the file behind it.
int DescriptorNamed(const fs::path& path)
{
    const std::string name = path.lexically_normal().string();
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string& dir : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                   std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(getpid()) + "/fd/"}) {
        if (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
            name.find_first_not_of("0123456789", dir.size()) == std::string::npos && name.size() - dir.size() < 9)
            return std::stoi(name.substr(dir.size()));
    }
    return -1;
}

// Follows OUTPUT's symbolic links as far as a descriptor name or the end of the chain.
fs::path FollowLinks(fs::path path, int& descriptor)
{
    for (int hop = 0; hop < 40; ++hop) {
        descriptor = DescriptorNamed(fs::absolute(path));
        std::error_code error;
        if (descriptor >= 0 || !fs::is_symlink(path, error))
            return path;
        fs::path next = fs::read_symlink(path, error);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// Where a command's result goes. An OUTPUT that names a file, new or existing, is replaced only when
// complete, keeping its permissions and owner: the bytes go to a temporary file in its directory, which
// Commit renames over it and anything else removes (through a symbolic link, the file it points to is
// replaced). An OUTPUT that names a stream (`-` for standard output, /dev/stdout, /dev/fd/N, a pipe, a
// device) cannot be replaced and is written in place.
class OutputFile {
public:
    explicit OutputFile(const fs::path& path)
        : name_(path)
    {
        int descriptor = -1;
        const fs::path end = path == "-" ? path : FollowLinks(path, descriptor);
        if (path == "-" || descriptor >= 0) {
            fd_ = dup(path == "-" ? 1 : descriptor);
            if (fd_ < 0)
                throw FileError("cannot write", path, errno);
            return;
        }
        std::error_code error;
        const fs::file_status status = fs::status(end, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                throw FileError("cannot open", path, errno);
            return;
        }
        target_ = fs::exists(status) ? fs::canonical(end) : end;
        replacesFile_ = fs::exists(status) && stat(target_.c_str(), &replaced_) == 0;
        InterruptsHeld held;
        if (int created = replacement_.Create(target_); created != 0)
            throw FileError("cannot create a file beside", target_, created);
        name_ = replacement_.Path();
        if (name_.native().size() >= sizeof gTempName) {
            replacement_.Abandon();
            throw FileError("cannot create", name_, ENAMETOOLONG);
        }
        std::strcpy(gTempName, name_.c_str());
        gTempNamed = 1;
        fd_ = replacement_.Fd();
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ~OutputFile()
    {
        if (target_.empty()) {
            if (fd_ >= 0)
                close(fd_);
            return;
        }
        InterruptsHeld held;
        replacement_.Abandon();
        gTempNamed = 0;
    }

    // Bytes stored, which is fewer than count when the output refuses them; errno then says why.
    size_t Write(const void* data, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            const ssize_t n = write(fd_, static_cast<const char*>(data) + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

    void Commit()
    {
        if (target_.empty()) {
            const int closed = close(fd_);
            fd_ = -1;
            if (closed != 0)
                throw FileError("cannot write", name_, errno);
            return;
        }
        // The replaced file's permissions and owner carry over; a new one gets those of a new file.
        if (int error = replacement_.Flush(replacesFile_ ? &replaced_ : nullptr); error != 0)
            throw FileError("cannot write", name_, error);
        InterruptsHeld held;
        if (int error = replacement_.Rename(); error != 0)
            throw FileError("cannot replace", target_, error);
        gTempNamed = 0;
    }

private:
    fs::path target_; // the file to replace; empty when written in place
    fs::path name_;   // the file written
    int fd_ = -1;
    ReplacementFile replacement_;
    bool replacesFile_ = false;
    struct stat replaced_ {};
};

// The decoder's destination: a write-only stream into the output file, which keeps why a write fell short.
class OutputStream : public TStream {
public:
    explicit OutputStream(OutputFile& file)
        : file_(file)
    {
    }

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override
    {
        if (count <= 0)
            return 0;
        const size_t stored = file_.Write(buffer, static_cast<size_t>(count));
        if (stored < static_cast<size_t>(count))
            error_ = errno;
        return static_cast<int32_t>(stored);
    }

    int Error() const { return error_; }

private:
    OutputFile& file_;
    int error_ = 0;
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

// A command's input, read once from where it stands. `-` and a name such as /dev/stdin or /dev/fd/3 are
// read through the descriptor they stand for: opening the name again would start a regular file over.
// The decoder reads the payload's header itself, so the header that a command reads first is handed to
// the decoder again by Read before the rest. Keeps why a read fell short.
class InputStream : public TStream {
public:
    explicit InputStream(const fs::path& path)
        : name_(path == "-" ? "standard input" : path.string())
    {
        const int descriptor = path == "-" ? 0 : DescriptorNamed(fs::absolute(path));
        fd_ = descriptor >= 0 ? dup(descriptor) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw FileError(descriptor >= 0 ? "cannot read" : "cannot open", name_, errno);
        // Nothing larger than INT32_MAX bytes fits a payload's signed 32-bit sizes.
        if (BytesLeft() > INT32_MAX) {
            close(fd_);
            throw TooLarge(name_);
        }
    }

    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    ~InputStream() { close(fd_); }

    // What messages call the input.
    const std::string& Name() const { return name_; }

    // The bytes a regular file holds beyond those read from it; -1 for a pipe or a device, whose end
    // is not known beforehand.
    int64_t BytesLeft() const
    {
        struct stat status;
        if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))
            return -1;
        const off_t at = lseek(fd_, 0, SEEK_CUR);
        return std::max<int64_t>(status.st_size - std::max<off_t>(at, 0), 0);
    }

    // Reads a payload's header, before anything else is read; Read gives it again.
    std::array<uint8_t, payload::kHeaderSize> ReadHeader()
    {
        const int32_t got = ReadDescriptor(header_.data(), static_cast<int32_t>(header_.size()));
        if (error_ != 0)
            throw FileError("cannot read", name_, error_);
        if (got < static_cast<int32_t>(header_.size()))
            throw std::runtime_error(name_ + " is not a payload: shorter than its 16-byte header");
        replay_ = header_;
        return header_;
    }

    // The header first when a command has read it, then the input straight into the caller's buffer
    // (the decoder's), rather than into a copy of our own first.
    int32_t Read(void* buffer, int32_t count) override
    {
        int32_t replayed = 0;
        if (!replay_.empty() && count > 0) {
            replayed = static_cast<int32_t>(std::min(replay_.size(), static_cast<size_t>(count)));
            std::memcpy(buffer, replay_.data(), static_cast<size_t>(replayed));
            replay_ = replay_.subspan(static_cast<size_t>(replayed));
        }
        return replayed + ReadDescriptor(static_cast<char*>(buffer) + replayed, count - replayed);
    }

    int32_t Write(const void*, int32_t) override { return 0; }

    int Error() const { return error_; }

private:
    int32_t ReadDescriptor(void* buffer, int32_t count)
    {
        int32_t done = 0;
        while (done < count) {
            const ssize_t n = read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error_ = errno;
            if (n <= 0)
                break;
            done += static_cast<int32_t>(n);
        }
        return done;
    }

    std::string name_;
    int fd_ = -1;
    int error_ = 0;
    std::array<uint8_t, payload::kHeaderSize> header_ {};
    std::span<const uint8_t> replay_; // header bytes that Read gives before reading on
};

// The whole input; one that grows past INT32_MAX bytes is refused as soon as it does.
std::vector<uint8_t> ReadAll(InputStream& source)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(std::max<int64_t>(source.BytesLeft(), 0)));
    uint8_t chunk[1 << 16];
    int32_t n;
    while ((n = source.Read(chunk, sizeof chunk)) > 0) {
        if (bytes.size() + static_cast<size_t>(n) > INT32_MAX)
            throw TooLarge(source.Name());
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (source.Error() != 0)
        throw FileError("cannot read", source.Name(), source.Error());
    return bytes;
}

void Pack(const fs::path& input, const fs::path& output, PackLevel level)
{
    InputStream source(input);
    std::vector<uint8_t> bytes = ReadAll(source);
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

// Decodes the payload in source into destination, checking the sum of a summed payload. The decoder's
// messages do not say which input they are about: these do. EWriteError is left to the caller.
void DecodeInput(InputStream& source, TStream& destination)
{
    try {
        DecodeCheckedPayload(source, destination);
    } catch (const EWriteError&) {
        throw;
    } catch (const EPayloadSumError& e) {
        char sums[96];
        std::snprintf(sums, sizeof sums, "the unpacked bytes sum to 0x%08X, the payload carries 0x%08X", e.Computed,
                      e.Carried);
        throw std::runtime_error(source.Name() + " is damaged: " + sums);
    } catch (const EReadError&) {
        if (source.Error() != 0)
            throw FileError("cannot read", source.Name(), source.Error());
        throw std::runtime_error(source.Name() + ": the payload is cut short: it ends before its header or its packed "
                                                 "bytes do");
    } catch (const EPayloadError&) {
        throw std::runtime_error(source.Name() + ": the payload is malformed: its packed bytes do not expand");
    }
}

void Unpack(const fs::path& input, const fs::path& output)
{
    InputStream source(input);
    OutputFile file(output);
    OutputStream destination(file);
    try {
        DecodeInput(source, destination);
    } catch (const EWriteError&) {
        if (destination.Error() != 0)
            throw FileError("cannot write", output, destination.Error());
        throw std::runtime_error("cannot write " + output.string());
    }
    file.Commit();
}

void Info(const fs::path& input)
{
    InputStream source(input);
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
    std::printf("first four bytes: %s (%s)\n", tag.c_str(), summed ? "carries a CRC-32" : "carries no sum");
    std::printf("packed size:      %d\n", packed);
    std::printf("unpacked size:    %d\n", unpacked);
    if (summed)
        std::printf("CRC-32:           0x%08X\n", reserved);
    else
        std::printf("reserved:         0x%08X\n", reserved);
    if (unpacked > 0)
        std::printf("ratio:            %.2f%%\n", 100.0 * packed / unpacked);
    else
        std::printf("ratio:            -\n");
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

void Verify(const fs::path& input)
{
    InputStream source(input);
    const auto header = source.ReadHeader();
    if (!payload::IsSummed(header.data()))
        throw std::runtime_error(source.Name() + " carries no sum: its first four bytes are not " +
                                 payload::kSummedMarker);
    CountingStream nowhere;
    DecodeInput(source, nowhere);
    std::printf("%s: the CRC-32 0x%08X of its %lld unpacked bytes holds\n", source.Name().c_str(),
                static_cast<uint32_t>(payload::GetInt32(&header[payload::kSumOffset])),
                static_cast<long long>(nowhere.Bytes()));
}

// The qxupdate.exe in the folder of the running qxpack, as in dist/.
fs::path DefaultTemplate()
{
    std::error_code error;
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path program = folder / "qxupdate.exe";
    if (error || !fs::is_regular_file(program, error))
        throw std::runtime_error("there is no qxupdate.exe beside qxpack in " + folder.string() +
                                 ": name the program to start from with --template PROGRAM");
    return program;
}

// Writes output: the template program with data, packed at level, as its payload. The template and the
// output's folder are checked before the packing, which takes the longest; the made program is checked
// before it is put in place.
void MakeUpdater(const fs::path& data, const fs::path& output, const fs::path& templatePath, PackLevel level)
{
    InputStream templateSource(templatePath);
    const std::vector<uint8_t> program = ReadAll(templateSource);
    const auto checkTemplate = [&](auto step) {
        try {
            return step();
        } catch (const pe::ImageError& e) {
            throw std::runtime_error(templateSource.Name() + " " + e.what());
        }
    };
    checkTemplate([&] { CheckUpdaterTemplate(program); });
    int descriptor = -1;
    FollowLinks(output, descriptor);
    const bool toStandardOutput = output == "-" || descriptor == 1;
    std::error_code error;
    if (output != "-" && fs::equivalent(templatePath, output, error))
        throw std::runtime_error(output.string() + " is the template itself: give the made program a name of its own");
    const fs::path folder = fs::absolute(output).parent_path();
    if (output != "-" && !fs::is_directory(folder, error))
        throw std::runtime_error("cannot write " + output.string() + ": the folder " + folder.string() +
                                 " does not exist");

    InputStream dataSource(data);
    CheckUpdaterDataSize(std::max<int64_t>(dataSource.BytesLeft(), 0), dataSource.Name());
    const std::vector<uint8_t> bytes = ReadAll(dataSource);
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

    OutputFile file(output);
    if (file.Write(made.data(), made.size()) != made.size())
        throw FileError("cannot write", output, errno);
    file.Commit();
    // Beside a program written to standard output, the report goes to standard error.
    FILE* report = toStandardOutput ? stderr : stdout;
    std::fprintf(report, "%s: SHA-256 %s\n", output.string().c_str(), Sha256Hex(made).c_str());
    std::fprintf(report, "The program is unsigned: sign it with your code signing certificate before you publish it "
                         "(osslsigncode sign, or signtool sign on Windows).\n");
}

void Run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::puts("qxpack " QX_VERSION);
        return;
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
    } else if (verb == "updater") {
        PackLevel level = PackLevel::Best;
        std::optional<fs::path> templatePath;
        std::vector<std::string> files;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--fast")
                level = PackLevel::Fast;
            else if (args[i] == "--template" && i + 1 < args.size())
                templatePath = args[++i];
            else if (args[i] == "--template")
                throw UsageError();
            else
                files.push_back(args[i]);
        }
        if (files.size() != 2)
            throw UsageError();
        MakeUpdater(files[0], files[1], templatePath ? *templatePath : DefaultTemplate(), level);
    } else if (verb == "unpack" && args.size() == 3) {
        Unpack(args[1], args[2]);
    } else if (verb == "info" && args.size() == 2) {
        Info(args[1]);
    } else if (verb == "verify" && args.size() == 2) {
        Verify(args[1]);
    } else {
        throw UsageError();
    }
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
    InstallSignalHandling();
    try {
        Run(std::vector<std::string>(argv + 1, argv + argc));
        // What went to standard output through stdio (info, help) must have arrived.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw std::runtime_error(std::string("cannot write standard output: ") + std::strerror(errno));
        return 0;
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
