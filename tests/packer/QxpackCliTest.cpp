// The qxpack program as its users meet it: exit codes, messages and the files it leaves behind. The
// same tables run qxpack.exe under Wine (qxpack_exe_cli, among the windows preset's tests): where the
// environment's QXPACK names a command, the emulator's words and the program separated by ';' as CMake
// lists them, that command is the program, and the cases that only a Linux program meets (descriptor
// names, FIFOs, permissions, file-size limits, endless devices) are left out; those of Windows' names
// are its alone.

#include "PayloadFormat.h"
#include "TestPayloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The words that start the program under test.
std::vector<std::string> ProgramCommand()
{
    const char* named = std::getenv("QXPACK");
    if (named == nullptr || *named == '\0')
        return {QXPACK_PATH};
    std::vector<std::string> words;
    std::string list = named;
    for (size_t start = 0;;) {
        const size_t end = list.find(';', start);
        words.push_back(list.substr(start, end - start));
        if (end == std::string::npos)
            return words;
        start = end + 1;
    }
}

const std::vector<std::string> kProgram = ProgramCommand();
const bool kWindowsProgram = kProgram.back().ends_with(".exe");

// What a program ended by Ctrl+C exits with: the signal's 128 + 2 on Linux, the low byte of Windows'
// STATUS_CONTROL_C_EXIT (0xC000013A) under Wine.
const int kInterruptedExitCode = kWindowsProgram ? 0x3A : 128 + SIGINT;

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class QxpackCli : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Of this process alone: the Linux and the Windows program's tables may run at the same time.
        dir_ = fs::path(testing::TempDir()) / ("qxpack_" + std::string(test->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs qxpack with args (each quoted for the shell) behind feed, shell words that give it its
    // standard input; the exit code comes back through the shell so that a crash shows as 128 + its signal.
    Result Run(const std::vector<std::string>& args, const std::string& feed = "",
               const std::vector<std::string>& program = kProgram) const
    {
        const auto quoted = [](const std::string& word) {
            std::string text = "'";
            for (char c : word)
                text += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return text + "'";
        };
        std::string command = feed;
        for (const std::string& word : program)
            command += quoted(word) + " ";
        for (const std::string& arg : args)
            command += " " + quoted(arg);
        command += " >'" + Path("stdout").string() + "' 2>'" + Path("stderr").string() + "'; echo $? >'" +
                   Path("rc").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        Result result{std::stoi(ReadText(Path("rc"))), ReadText(Path("stdout")), ReadText(Path("stderr"))};
        fs::remove(Path("rc"));
        fs::remove(Path("stdout"));
        fs::remove(Path("stderr"));
        return result;
    }

    // Starts qxpack as a shell would: every signal at its default action, standard output on `out`,
    // standard error into a file, and at most sizeLimit bytes in any file it writes.
    pid_t Start(const std::vector<std::string>& args, int out, rlim_t sizeLimit = RLIM_INFINITY) const
    {
        const std::string errPath = Path("stderr").string();
        std::vector<char*> argv;
        for (const std::string& word : kProgram)
            argv.push_back(const_cast<char*>(word.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            rlimit limit{sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP})
                std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for a program from Start: its exit code, or 128 + the signal that ended it, and its stderr.
    Result Wait(pid_t pid) const
    {
        int status = 0;
        waitpid(pid, &status, 0);
        Result result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", ReadText(Path("stderr"))};
        fs::remove(Path("stderr"));
        return result;
    }

    // The words that start a copy of the program in folder, which is made.
    std::vector<std::string> CopyOfProgramIn(const std::string& folder) const
    {
        fs::create_directory(Path(folder));
        std::vector<std::string> program = kProgram;
        const fs::path copy = Path(folder) / fs::path(program.back()).filename();
        fs::copy_file(program.back(), copy);
        program.back() = copy.string();
        return program;
    }

    // Files in the test's directory: nothing temporary may stay behind.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Waits until a run writing OUTPUT `out` in the test's directory is at work in its temporary file
    // (one not among known, with bytes in it: the run holds it by then), and gives its name; "" when
    // none comes within about ten seconds.
    std::string AwaitTemporaryFile(const std::vector<std::string>& known = {}) const
    {
        for (int wait = 0; wait < 10000; ++wait) {
            for (const std::string& name : Files()) {
                std::error_code error;
                if (name.rfind(".out.", 0) == 0 && std::find(known.begin(), known.end(), name) == known.end() &&
                    fs::file_size(Path(name), error) > 0 && !error)
                    return name;
            }
            usleep(1000);
        }
        return "";
    }

private:
    fs::path dir_;
};

TEST_F(QxpackCli, PackInfoUnpackRoundTrip)
{
    const fs::path sample = fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl";
    for (const char* option : {"", "--fast"}) {
        std::vector<std::string> args{"pack", sample.string(), Path("p.bin").string()};
        if (*option)
            args.insert(args.begin() + 1, option);
        Result pack = Run(args);
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        EXPECT_EQ(pack.err, "");

        Result info = Run({"info", Path("p.bin").string()});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_NE(info.out.find("QXP2 (carries a CRC-32)"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::to_string(fs::file_size(Path("p.bin")) - 16)), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::to_string(fs::file_size(sample))), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("%"), std::string::npos) << info.out;

        Result unpack = Run({"unpack", Path("p.bin").string(), Path("out").string()});
        EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
        EXPECT_TRUE(ReadText(Path("out")) == ReadText(sample));
        EXPECT_EQ(Files(), (std::vector<std::string>{"out", "p.bin"}));
    }
}

TEST_F(QxpackCli, HelpAndWrongUsage)
{
    for (const char* help : {"-h", "--help"}) {
        Result r = Run({help});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("usage"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    Result version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "qxpack " QX_VERSION "\n");
    EXPECT_EQ(version.err, "");
    const std::vector<std::vector<std::string>> wrong = {
        {}, {"frob", "a", "b"}, {"pack", "a"}, {"pack", "--fast", "a"}, {"pack", "a", "b", "c"},
        {"unpack", "a"}, {"unpack", "--fast", "a", "b"}, {"info"}, {"info", "a", "b"}, {"-h", "info"},
        {"--version", "info"}, {"updater", "a"}, {"updater", "a", "b", "--template"}, {"updater", "a", "b", "--sign"},
        {"updater", "a", "b", "--file-version"}, {"updater", "a", "b", "c"},
    };
    for (const auto& args : wrong) {
        Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

// An output that is not a regular file cannot be replaced: a pipe is written into and stays a pipe,
// and through a symbolic link the file it points to gets the result. qxpack.exe meets a pipe as its
// standard output, the Linux program also as a named FIFO.
TEST_F(QxpackCli, WritesIntoPipesAndThroughLinks)
{
    const fs::path sample = fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl";
    const fs::path payload = fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin";
    std::string program;
    for (const std::string& word : kProgram)
        program += "'" + word + "' ";
    const std::string fifo = Path("fifo").string();
    // qxpack writes in the background while cat reads; then its exit status comes out of wait.
    const std::string command = kWindowsProgram
        ? program + "unpack '" + payload.string() + "' - | cat >'" + Path("piped").string() + "'"
        : "mkfifo '" + fifo + "' && { " + program + "unpack '" + payload.string() + "' '" + fifo +
            "' & timeout 20 cat '" + fifo + "' >'" + Path("piped").string() + "'; wait $!; }";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(kWindowsProgram || fs::is_fifo(Path("fifo")));
    EXPECT_TRUE(ReadText(Path("piped")) == ReadText(sample));
    fs::remove(Path("fifo"));

    WriteText(Path("real"), "earlier content");
    fs::create_symlink("real", Path("link"));
    Result r = Run({"unpack", payload.string(), Path("link").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(ReadText(Path("real")) == ReadText(sample));
    EXPECT_EQ(Files(), (std::vector<std::string>{"link", "piped", "real"}));
}

// A file name in any language and a path longer than Windows' 260 characters are written and read
// back; a name as long as a file name may be still leaves room for the temporary file beside it.
TEST_F(QxpackCli, NamesInAnyLanguageAndLongPaths)
{
    const fs::path sample = fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl";
    const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
    const struct {
        const char* name;
        std::string folder; // under the test's directory, made first
        std::string file;
    } rows[] = {
        {"Japanese name", "", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin"}, // データ.bin
        {"longest name", "", std::string(250, 'n')},
        {"long path", deep, "\xE6\x9B\xB4\xE6\x96\xB0.bin"}, // 更新.bin
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(Path(row.folder));
        const std::string payload = (Path(row.folder) / row.file).string();
        const std::string data = (Path(row.folder) / (row.file + ".mbl")).string();
        if (!row.folder.empty()) {
            ASSERT_GT(payload.size(), 260u);
        }
        for (int pass = 0; pass < 2; ++pass) { // the second replaces what the first made
            Result pack = Run({"pack", "--fast", sample.string(), payload});
            EXPECT_EQ(pack.exitCode, 0) << pack.err;
            Result unpack = Run({"unpack", payload, data});
            EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
            EXPECT_TRUE(ReadText(data) == ReadText(sample));
        }
        Result verify = Run({"verify", payload});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_EQ(verify.out.rfind(payload + ": the CRC-32", 0), 0u) << verify.out;
        Result missing = Run({"info", payload + ".missing"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err.rfind("qxpack: cannot open " + payload + ".missing: ", 0), 0u) << missing.err;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Path(row.folder)))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{row.file, row.file + ".mbl"}));
        fs::remove(payload);
        fs::remove(data);
    }
}

// A replaced OUTPUT keeps its permissions and owner; a name as long as a file name may be still
// leaves room for the temporary file.
TEST_F(QxpackCli, ReplacedOutputKeepsModeAndOwnerAndLongNamesWork)
{
    if (kWindowsProgram)
        GTEST_SKIP() << "a Linux file's permissions and owner";
    const fs::path payload = fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin";
    const std::string sample = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl");
    WriteText(Path("out"), "earlier content");
    fs::permissions(Path("out"), fs::perms(0640));
    // Only root can give a file away.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(Path("out").c_str(), 4242, 4343), 0);
    }
    Result r = Run({"unpack", payload.string(), Path("out").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(Path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, root ? 4242u : geteuid());
    EXPECT_EQ(st.st_gid, root ? 4343u : getegid());
    EXPECT_TRUE(ReadText(Path("out")) == sample);

    const std::string longName(250, 'n');
    r = Run({"unpack", payload.string(), Path(longName).string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadText(Path(longName)) == sample);
    EXPECT_EQ(Files(), (std::vector<std::string>{longName, "out"}));
}

// A payload that cannot be expanded fails with one line on stderr and leaves OUTPUT as it was:
// absent, or with its earlier content.
TEST_F(QxpackCli, FailedUnpackLeavesOutputAlone)
{
    const std::string sample = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin");
    std::string badMatch = std::string("QXP1") + std::string("\x02\0\0\0", 4) + std::string("\x05\0\0\0", 4) +
                           std::string(4, '\0') + "\x80\x40"; // first token: a match of distance 2
    const struct {
        const char* name;
        std::string payload;
        const char* message;
    } rows[] = {
        {"short header", "QXP1\x01", "the payload is cut short"},
        {"truncated packed stream", sample.substr(0, sample.size() / 2), "the payload is cut short"},
        {"match before the start", badMatch, "the payload is malformed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteText(Path("bad.bin"), row.payload);
        for (bool existing : {false, true}) {
            if (existing)
                WriteText(Path("out"), "earlier content");
            Result r = Run({"unpack", Path("bad.bin").string(), Path("out").string()});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err.rfind("qxpack: " + Path("bad.bin").string() + ": " + row.message, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            if (existing) {
                EXPECT_EQ(ReadText(Path("out")), "earlier content");
                EXPECT_EQ(Files(), (std::vector<std::string>{"bad.bin", "out"}));
                fs::remove(Path("out"));
            } else {
                EXPECT_EQ(Files(), (std::vector<std::string>{"bad.bin"}));
            }
        }
    }
}

TEST_F(QxpackCli, UnreadableOrOversizedInputFails)
{
    // A sparse file one byte beyond what a payload's signed 32-bit sizes hold.
    std::ofstream(Path("huge")).close();
    fs::resize_file(Path("huge"), 0x80000000u);
    WriteText(Path("short"), "QXP1\x01");
    const fs::path payload = fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin";
    WriteText(Path("cut"), ReadText(payload).substr(0, 1000));
    std::string negative = ReadText(payload);
    payload::PutInt32(reinterpret_cast<uint8_t*>(negative.data()) + payload::kPackedSizeOffset, -16);
    WriteText(Path("negative"), negative);
    const std::string cutShort =
        "cut short: its header claims " + std::to_string(fs::file_size(payload) - 16) + " packed bytes, it holds 984";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {"missing input", {"pack", Path("missing").string(), Path("out").string()}, "missing"},
        {"input too large", {"pack", Path("huge").string(), Path("out").string()}, "too large"},
        {"missing payload", {"unpack", Path("missing").string(), Path("out").string()}, "missing"},
        {"info of a short file", {"info", Path("short").string()}, "header"},
        {"info of a payload cut short", {"info", Path("cut").string()}, cutShort.c_str()},
        {"info of a negative packed size", {"info", Path("negative").string()},
         "is not a payload: its header claims -16 packed bytes"},
        {"output in a missing directory", {"pack", Path("short").string(), Path("no/out").string()}, "no/"},
    };
    for (const auto& row : rows) {
        Result r = Run(row.args);
        EXPECT_EQ(r.exitCode, 1) << row.name;
        EXPECT_EQ(r.err.rfind("qxpack: ", 0), 0u) << row.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << row.name << ": " << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << row.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << row.name;
        EXPECT_EQ(Files(), (std::vector<std::string>{"cut", "huge", "negative", "short"})) << row.name;
    }
}

// An OUTPUT that names a stream is written where that stream goes, at its position: `>> log` keeps the
// log's lines, and nothing is put in its place.
TEST_F(QxpackCli, StreamOutputsAreWrittenInPlace)
{
    const std::string payload = fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin";
    const std::string sample = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl");
    const std::vector<std::string> names = kWindowsProgram
        ? std::vector<std::string>{"-"}
        : std::vector<std::string>{"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteText(Path("app.log"), "an earlier line\n");
        const int log = open(Path("app.log").c_str(), O_WRONLY | O_APPEND);
        Result r = Wait(Start({"unpack", payload, name}, log));
        close(log);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadText(Path("app.log")) == "an earlier line\n" + sample);
        EXPECT_EQ(Files(), (std::vector<std::string>{"app.log"}));
    }
    // A device takes the bytes, and nothing is made beside it.
    fs::remove(Path("app.log"));
    Result r = Run({"unpack", payload, kWindowsProgram ? "NUL" : "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// An output that stops taking bytes ends the program with one line and exit code 1, and no file of
// its own stays behind: not a signal's death (141, 153), not a success.
TEST_F(QxpackCli, RefusedOutputFailsWithOneLine)
{
    const std::string payload = fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin";
    const std::string sample = fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl";
    int closedPipe[2];
    ASSERT_EQ(pipe(closedPipe), 0);
    close(closedPipe[0]);
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int out;
        rlim_t sizeLimit; // a Linux program's, which Wine does not turn into a failed write
    } rows[] = {
        {"unpack into a closed pipe", {"unpack", payload, "-"}, closedPipe[1], RLIM_INFINITY},
        {"info into a closed pipe", {"info", payload}, closedPipe[1], RLIM_INFINITY},
        {"info into a full device", {"info", payload}, full, RLIM_INFINITY},
        {"unpack past the file size limit", {"unpack", payload, Path("out").string()}, null, 4096},
        {"pack past the file size limit", {"pack", "--fast", sample, Path("out").string()}, null, 4096},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (kWindowsProgram && row.sizeLimit != RLIM_INFINITY)
            continue;
        Result r = Wait(Start(row.args, row.out, row.sizeLimit));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("qxpack: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Files(), std::vector<std::string>{});
    }
    close(closedPipe[1]);
    close(full);
    close(null);
}

// info looks at the header alone, so an endless input is no trouble.
TEST_F(QxpackCli, InfoReadsTheHeaderOnly)
{
    if (kWindowsProgram)
        GTEST_SKIP() << "an endless Linux device";
    Result r = Run({"info", "/dev/zero"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("packed size:      0\n"), std::string::npos) << r.out;
}

// Each command reads its input once, from where it stands: through a pipe, from `-`, from a named FIFO or
// from standard input past a line the shell has read, the result is the one the file itself gives.
TEST_F(QxpackCli, ReadsItsInputOnceFromWhereItStands)
{
    const std::string payload = (fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin").string();
    const std::string sample = (fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl").string();
    const std::string out = Path("out").string();
    const std::string fifo = Path("fifo").string();
    const std::string info = Run({"info", payload}).out;
    const std::string holds = Run({"verify", payload}).out.substr(payload.size());
    ASSERT_EQ(Run({"pack", sample, out}).exitCode, 0);
    const std::string packed = ReadText(out);
    WriteText(Path("prefixed"), "a line before the payload\n" + ReadText(payload));

    const std::string piped = "cat '" + payload + "' | ";
    const struct {
        const char* name;
        std::string feed;
        std::vector<std::string> args;
        std::string out;  // on standard output
        std::string file; // in OUTPUT, for unpack and pack
    } rows[] = {
        // Those that name /dev/stdin or a FIFO are the Linux program's alone.
        {"verify /dev/stdin through a pipe", piped, {"verify", "/dev/stdin"}, "/dev/stdin" + holds, ""},
        {"verify - through a pipe", piped, {"verify", "-"}, "standard input" + holds, ""},
        {"verify - from the file", "<'" + payload + "' ", {"verify", "-"}, "standard input" + holds, ""},
        {"verify a named FIFO", "mkfifo '" + fifo + "' && { timeout 20 cat '" + payload + "' >'" + fifo + "' & } && timeout 20 ",
         {"verify", fifo}, fifo + holds, ""},
        {"info - through a pipe", piped, {"info", "-"}, info, ""},
        {"unpack - through a pipe", piped, {"unpack", "-", out}, "", ReadText(sample)},
        {"unpack /dev/stdin past a line read", "exec <'" + Path("prefixed").string() + "' && read -r line && ",
         {"unpack", "/dev/stdin", out}, "", ReadText(sample)},
        {"pack - through a pipe", "cat '" + sample + "' | ", {"pack", "-", out}, "", packed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (kWindowsProgram && (row.args[1] == "/dev/stdin" || row.args[1] == fifo))
            continue;
        fs::remove(Path("out"));
        fs::remove(Path("fifo"));
        Result r = Run(row.args, row.feed);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, row.out);
        if (!row.file.empty()) {
            EXPECT_TRUE(ReadText(Path("out")) == row.file);
        }
    }
}

// A payload that unpacks to about 2 GiB: a literal and then long matches, far more than is written
// before a test stops the run.
void WriteLongPayload(const fs::path& path)
{
    std::vector<uint8_t> stream;
    payload::FlagGroups groups;
    groups.BeginToken(stream, false);
    stream.push_back('x');
    const int32_t matches = (1 << 19) - 1;
    for (int32_t i = 0; i < matches; ++i) {
        groups.BeginToken(stream, true);
        stream.insert(stream.end(), {payload::kLongTag, 0x00, payload::kLongCode4096});
    }
    std::string bytes(payload::kHeaderSize, '\0');
    payload::PutInt32(reinterpret_cast<uint8_t*>(bytes.data()) + payload::kPackedSizeOffset, static_cast<int32_t>(stream.size()));
    payload::PutInt32(reinterpret_cast<uint8_t*>(bytes.data()) + payload::kUnpackedSizeOffset, 1 + matches * payload::kLongLength4096);
    WriteText(path, bytes + std::string(stream.begin(), stream.end()));
}

// Interrupted while it writes, qxpack removes its temporary file and ends by the signal, as a
// program interrupted from the shell should. Under Wine, SIGINT is the console's Ctrl+C; SIGTERM and
// SIGHUP end a Windows program untold (TheNextRunRemovesWhatKilledRunsLeft).
TEST_F(QxpackCli, InterruptedUnpackLeavesNoTemporaryFile)
{
    WriteLongPayload(Path("long.bin"));
    const int null = open("/dev/null", O_WRONLY);
    const std::vector<int> signals = kWindowsProgram ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = Start({"unpack", Path("long.bin").string(), Path("out").string()}, null);
        // Stopped once its temporary file is there, the program gets the signal in the middle of the work.
        EXPECT_NE(AwaitTemporaryFile(), "");
        kill(pid, SIGSTOP);
        kill(pid, signal);
        kill(pid, SIGCONT);
        Result r = Wait(pid);
        EXPECT_EQ(r.exitCode, signal == SIGINT ? kInterruptedExitCode : 128 + signal) << r.err;
        EXPECT_EQ(Files(), std::vector<std::string>{"long.bin"});
    }
    close(null);
}

// unpack checks a summed payload before OUTPUT is replaced, and unpacks an unsummed one as the format
// allows; verify says whether the sum holds.
TEST_F(QxpackCli, DamagedPayloadsAreRefusedByTheirSum)
{
    for (const SumCase& row : SumCases) {
        std::string name = row.name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string payload = std::string(QX_TEST_PAYLOADS) + "/" + name + ".bin";
        SCOPED_TRACE(name);

        WriteText(Path("out"), "earlier content");
        Result unpack = Run({"unpack", payload, Path("out").string()});
        EXPECT_EQ(unpack.exitCode, row.holds ? 0 : 1) << unpack.err;
        EXPECT_EQ(ReadText(Path("out")), row.holds ? GoodContent : "earlier content");
        EXPECT_EQ(Files(), std::vector<std::string>{"out"});
        if (!row.holds) {
            EXPECT_NE(unpack.err.find("is damaged"), std::string::npos) << unpack.err;
            EXPECT_EQ(std::count(unpack.err.begin(), unpack.err.end(), '\n'), 1) << unpack.err;
        }

        // info reads every payload's header, whatever its mark; unsummed payloads cannot be verified.
        Result info = Run({"info", payload});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find(row.summed ? "(carries a CRC-32)" : "QXP1 (carries no sum)"), std::string::npos) << info.out;
        Result verify = Run({"verify", payload});
        EXPECT_EQ(verify.exitCode, row.holds && row.summed ? 0 : 1) << verify.err;
        EXPECT_NE((row.holds && row.summed ? verify.out : verify.err).find(payload), std::string::npos);
    }
}

// The updater's template in these tests: tests/data/updater_template.exe, a 64-bit program of a few
// sections laid out as qxupdate.exe's are (.rsrc, then .reloc and the debug link, whose long name is in
// the COFF string table), with the resources SCR2 and TFORM1. Made with mingw-w64 from a C function
// `start` and a resource script: x86_64-w64-mingw32-gcc -Os -nostdlib -e start -Wl,--dynamicbase, then
// objcopy --strip-all --add-gnu-debuglink.
const fs::path kTemplate = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "updater_template.exe";
// Its 32-bit counterpart, made alike with i686-w64-mingw32-gcc (-e _start); its code has nothing to
// relocate, so it has no .reloc.
const fs::path kTemplate32 = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "updater_template_i686.exe";

uint32_t Get32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The file offset of the template's resource section, found through its section table.
size_t ResourceSectionOffset(const std::string& program)
{
    const size_t fileHeader = Get32(program, 0x3C) + 4;
    const size_t sections = fileHeader + 20 + (static_cast<uint8_t>(program[fileHeader + 16]) | static_cast<uint8_t>(program[fileHeader + 17]) << 8);
    for (size_t at = sections;; at += 40) {
        if (program.compare(at, 6, ".rsrc\0", 6) == 0)
            return Get32(program, at + 20);
    }
}

// The template made into an updater: its SCR2 is the packed DATA, which qxpack read back before it
// wrote OUTPUT; the tests under Wine and the table of real templates (tests/packer/updater_table.py)
// look at the made program itself. Here: what the command prints, and that its result is written as
// every output is.
TEST_F(QxpackCli, MakesAnUpdaterFromATemplate)
{
    const fs::path sample = fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl";
    WriteText(Path("out.exe"), "earlier content");
    Result r = Run({"updater", "--fast", "--template", kTemplate.string(), sample.string(), Path("out.exe").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(std::system(("sha256sum '" + Path("out.exe").string() + "' >'" + Path("sum").string() + "'").c_str()), 0);
    const std::string sum = ReadText(Path("sum")).substr(0, 64);
    fs::remove(Path("sum"));
    EXPECT_EQ(r.out.rfind(Path("out.exe").string() + ": SHA-256 " + sum + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("unsigned"), std::string::npos) << r.out;
    const std::string made = ReadText(Path("out.exe"));
    EXPECT_EQ(made.rfind("MZ", 0), 0u);
    EXPECT_EQ(Files(), std::vector<std::string>{"out.exe"});

    // The same bytes again, from standard input, with the report moved off the program's way.
    Result piped = Run({"updater", "--fast", "--template", kTemplate.string(), "-", "-"}, "cat '" + sample.string() + "' | ");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(piped.out == made);
    EXPECT_NE(piped.err.find("SHA-256"), std::string::npos) << piped.err;

    // And from the template qxpack was installed with when none is named: the Linux one's in
    // ../share/qxpack, as its package puts it, qxpack.exe's beside it, as in dist/.
    const std::vector<std::string> installed = CopyOfProgramIn("bin");
    const fs::path shipped = kWindowsProgram ? Path("bin/qxupdate.exe") : Path("share/qxpack/qxupdate.exe");
    fs::create_directories(shipped.parent_path());
    fs::copy_file(kTemplate, shipped);
    Result beside = Run({"updater", "--fast", sample.string(), Path("default.exe").string()}, "", installed);
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_TRUE(ReadText(Path("default.exe")) == made);
}

// info, verify and unpack take an updater, 64-bit or 32-bit, from a file or standard input, and read
// the payload it carries as they read a payload itself. An updater whose payload is damaged, a Windows
// program that carries none and one cut short are refused, OUTPUT as it was.
TEST_F(QxpackCli, ReadsThePayloadOfAnUpdater)
{
    const std::string sample = (fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl").string();
    const std::string packed = Path("p.bin").string();
    ASSERT_EQ(Run({"pack", "--fast", sample, packed}).exitCode, 0);
    const std::string payload = ReadText(packed);
    const std::string info = "payload:          SCR2 of a Windows program\n" + Run({"info", packed}).out;
    const std::string holds = Run({"verify", packed}).out.substr(packed.size());
    const std::string made = Path("made.exe").string();
    const std::string out = Path("out").string();
    for (const fs::path& program : {kTemplate, kTemplate32}) {
        SCOPED_TRACE(program.filename().string());
        ASSERT_EQ(Run({"updater", "--fast", "--template", program.string(), sample, made}).exitCode, 0);
        const struct {
            const char* name;
            std::vector<std::string> args;
            std::string feed;
            std::string out;
        } read[] = {
            {"info", {"info", made}, "", info},
            {"info from standard input", {"info", "-"}, "<'" + made + "' ", info},
            {"verify", {"verify", made}, "", made + "'s SCR2" + holds},
            {"unpack through a pipe", {"unpack", "-", out}, "cat '" + made + "' | ", ""},
        };
        for (const auto& row : read) {
            SCOPED_TRACE(row.name);
            Result r = Run(row.args, row.feed);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, row.out);
        }
        EXPECT_TRUE(ReadText(out) == ReadText(sample));

        // One bit of the payload's first literal, after its header and first flag byte.
        std::string damaged = ReadText(made);
        const size_t at = damaged.find(payload);
        ASSERT_NE(at, std::string::npos);
        damaged[at + payload::kHeaderSize + 1] ^= 0x01;
        WriteText(Path("damaged.exe"), damaged);
        std::string none = ReadText(made);
        const std::string scr2 = std::string("S\0C\0R\0" "2\0", 8);
        none.replace(none.find(scr2), scr2.size(), std::string("S\0C\0R\0" "3\0", 8));
        WriteText(Path("none.exe"), none);
        WriteText(Path("cut.exe"), ReadText(made).substr(0, at + payload.size() / 2));
        const struct {
            const char* name;
            std::string input;
            std::vector<std::string> commands;
            std::string message;
        } refused[] = {
            {"a damaged payload", Path("damaged.exe"), {"verify", "unpack"},
             Path("damaged.exe").string() + "'s SCR2 is damaged: "},
            {"no payload", Path("none.exe"), {"info", "verify", "unpack"},
             Path("none.exe").string() + " is a Windows program without an updater's payload"},
            {"cut short", Path("cut.exe"), {"info", "verify", "unpack"}, Path("cut.exe").string() + " is cut short: "},
        };
        for (const auto& row : refused) {
            for (const std::string& command : row.commands) {
                SCOPED_TRACE(std::string(row.name) + ", " + command);
                WriteText(out, "earlier content");
                std::vector<std::string> args{command, row.input};
                if (command == "unpack")
                    args.push_back(out);
                Result r = Run(args);
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err.rfind("qxpack: " + row.message, 0), 0u) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(ReadText(out), "earlier content");
            }
        }
        EXPECT_EQ(Files(), (std::vector<std::string>{"cut.exe", "damaged.exe", "made.exe", "none.exe", "out", "p.bin"}));
    }
}

// Each refusal: exit 1, one line on stderr saying why, OUTPUT as it was and nothing left beside it.
TEST_F(QxpackCli, UpdaterRefusals)
{
    const std::string program = ReadText(kTemplate);
    const size_t rsrc = ResourceSectionOffset(program);
    // Damaged resource trees: the root's first entry leads to its type's directory; that directory's
    // first entry to the name's; that one's first entry to the data entry.
    const auto firstEntryTarget = [&](size_t directory) { return rsrc + 16 + directory + 4; };
    const size_t typeDir = Get32(program, firstEntryTarget(0)) & 0x7FFFFFFF;
    const size_t nameDir = Get32(program, rsrc + typeDir + 20) & 0x7FFFFFFF;
    const size_t dataEntry = Get32(program, rsrc + nameDir + 20);
    const auto damaged = [&](size_t at, uint32_t value) {
        std::string bytes = program;
        Put32(bytes, at, value);
        return bytes;
    };
    std::string noScr2 = program;
    const std::string scr2 = std::string("S\0C\0R\0" "2\0", 8);
    noScr2.replace(noScr2.find(scr2), scr2.size(), std::string("S\0C\0R\0" "3\0", 8));

    // Without a COFF symbol table (and so without the debug link, whose name is kept there, and whose
    // bytes end the file), its last section .reloc holding no bytes, at an offset past the end of the file.
    const size_t reloc = program.find(".reloc");
    const uint32_t debugLinkData = Get32(program, reloc + 40 + 20);
    const auto emptyRelocAt = [&](uint32_t offset) {
        std::string bytes = program.substr(0, debugLinkData);
        const size_t fileHeader = Get32(program, 0x3C) + 4;
        --bytes[fileHeader + 2]; // NumberOfSections
        Put32(bytes, fileHeader + 8, 0); // PointerToSymbolTable
        Put32(bytes, reloc + 16, 0); // SizeOfRawData
        Put32(bytes, reloc + 20, offset); // PointerToRawData
        return bytes;
    };

    // The section table moved into the bytes of the debug link, after the resource section, where the
    // rewrite would set its fields in what moved.
    std::string tableAfter = program;
    {
        const size_t optionalHeader = Get32(program, 0x3C) + 4 + 20;
        const size_t table = program.find(".text");
        const size_t tableSize = reloc + 2 * 40 - table; // .reloc's header, then the debug link's, the last
        const size_t moved = debugLinkData + 0x20;
        tableAfter.replace(moved, tableSize, program, table, tableSize);
        const size_t sizeOfOptionalHeader = moved - optionalHeader;
        tableAfter[optionalHeader - 4] = static_cast<char>(sizeOfOptionalHeader & 0xFF);
        tableAfter[optionalHeader - 3] = static_cast<char>(sizeOfOptionalHeader >> 8);
    }

    std::string unmovable = program;
    unmovable.replace(unmovable.find(".reloc"), 6, ".other");

    WriteText(Path("template.exe"), program);
    WriteText(Path("data"), "the data file");
    WriteText(Path("empty"), "");
    // A sparse file one byte larger than an updater carries.
    std::ofstream(Path("huge")).close();
    fs::resize_file(Path("huge"), (uintmax_t{512} << 20) + 1);
    fs::create_symlink("template.exe", Path("template link.exe"));
    const std::string payload = (fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin").string();
    const std::vector<std::string> fixed{"data", "empty", "huge", "out.exe", "template link.exe", "template.exe"};

    const std::string versionRule = ": a version is four numbers of 0 to 65535 with dots between them";
    const std::string device = kWindowsProgram ? "NUL" : "/dev/null";
    const struct {
        const char* name;
        std::string templateBytes; // written as bad.exe when not empty
        std::string data;
        std::string output; // in the test's folder, but for - and a device
        std::string message;
        std::vector<std::string> options{};
    } rows[] = {
        {"not a program", "just some text, not a program", "data", "out.exe", "bad.exe is not a program"},
        {"cut short", program.substr(0, rsrc + 100), "data", "out.exe", "bad.exe is cut short"},
        {"no SCR2", noScr2, "data", "out.exe", "bad.exe has no SCR2 resource: it is not an updater"},
        {"a directory that loops", damaged(firstEntryTarget(typeDir), 0x80000000), "data", "out.exe",
         "bad.exe has a damaged resource tree: a directory is reached twice"},
        {"an offset outside the section", damaged(firstEntryTarget(0), 0x80FFFFF0), "data", "out.exe",
         "bad.exe has a damaged resource tree: a directory lies outside its section"},
        {"a name among the numbers", damaged(rsrc + 16, 0x80000000), "data", "out.exe",
         "bad.exe has a damaged resource tree: a directory's named entries do not all come before its numbered ones"},
        {"more entries than fit", damaged(rsrc + 12, 0x7FFF7FFF), "data", "out.exe",
         "bad.exe has a damaged resource tree: a directory claims more entries than fit"},
        {"data past the section", damaged(rsrc + dataEntry + 4, 0x10000), "data", "out.exe",
         "bad.exe has a damaged resource tree: a resource's data runs outside its section"},
        {"an empty section past the end", emptyRelocAt(debugLinkData + 4096), "data", "out.exe",
         "bad.exe is cut short: its section .reloc ends past the end of the file"},
        {"an empty section far past the end", emptyRelocAt(0xFFFFFF00), "data", "out.exe",
         "bad.exe is cut short: its section .reloc ends past the end of the file"},
        {"the section table after the resources", tableAfter, "data", "out.exe",
         "bad.exe has its section table in or after its resource section"},
        {"a section after the resources that cannot move", unmovable, "data", "out.exe",
         "bad.exe has section .other after the resource section, which cannot move"},
        {"empty data", "", "empty", "out.exe", "empty is empty"},
        {"a payload for data", "", payload, "out.exe", "SCR2.bin is a payload, not a data file"},
        {"data too large", "", "huge", "out.exe", "huge is too large: an updater carries at most 536870912 bytes (512 MiB)"},
        {"output is the template", "", "data", "template.exe", "template.exe is the template itself"},
        {"output is the template by another name", "", "data", "template link.exe", "is the template itself"},
        {"output in a missing folder", "", "data", "no/out.exe", "the folder " + Path("no").string() + " does not exist"},
        {"three numbers", "", "data", "out.exe", "--file-version 1.2.3" + versionRule, {"--file-version", "1.2.3"}},
        {"five numbers", "", "data", "out.exe", "--file-version 1.2.3.4.5" + versionRule, {"--file-version", "1.2.3.4.5"}},
        {"a number past 65535", "", "data", "out.exe", "--file-version 1.0.65536.0" + versionRule,
         {"--file-version", "1.0.65536.0"}},
        {"a sign", "", "data", "out.exe", "--file-version 1.-2.3.4" + versionRule, {"--file-version", "1.-2.3.4"}},
        {"an empty number", "", "data", "out.exe", "--file-version 1..3.4" + versionRule, {"--file-version", "1..3.4"}},
        {"a space", "", "data", "out.exe", "--file-version 1.2.3.4 " + versionRule, {"--file-version", "1.2.3.4 "}},
        {"a template without a version resource", "", "data", "out.exe",
         "template.exe has no version resource for --file-version to set", {"--file-version", "1.2.3.4"}},
        {"a failing signing command", "", "data", "out.exe", "qxpack: the signing command failed with exit code 3",
         {"--sign", "exit 3"}},
        {"a signing command that signs nothing", "", "data", "out.exe",
         "the signed program has no certificate table: it is unsigned", {"--sign", "exit 0"}},
        {"a signing command that removes the program", "", "data", "out.exe",
         "the signing command left no program to read: cannot open ", {"--sign", kWindowsProgram ? "del %1" : "rm %1"}},
        {"signing standard output", "", "data", "-", "cannot sign standard output: there is no file to sign",
         {"--sign", "exit 0"}},
        {"signing a device", "", "data", device, "cannot sign " + device + ": there is no file to sign", {"--sign", "exit 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteText(Path("out.exe"), "earlier content");
        const bool badTemplate = !row.templateBytes.empty();
        if (badTemplate)
            WriteText(Path("bad.exe"), row.templateBytes);
        const std::string data = fs::path(row.data).is_absolute() ? row.data : Path(row.data).string();
        std::vector<std::string> args{"updater", "--template", Path(badTemplate ? "bad.exe" : "template.exe").string()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(data);
        args.push_back(row.output == "-" || row.output == device ? row.output : Path(row.output).string());
        Result r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("qxpack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadText(Path("out.exe")), "earlier content");
        EXPECT_EQ(ReadText(Path("template.exe")), program);
        if (badTemplate)
            fs::remove(Path("bad.exe"));
        EXPECT_EQ(Files(), fixed);
    }

    // Without --template, the template qxpack was installed with, which a folder with qxpack alone does
    // not have. qxpack.exe names it by its Windows path.
    Result r = Run({"updater", Path("data").string(), Path("out.exe").string()}, "", CopyOfProgramIn("alone"));
    const std::string shipped = kWindowsProgram ? "\\alone\\qxupdate.exe" : Path("share/qxpack/qxupdate.exe").string();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("there is no template at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(shipped + ", where qxpack looks without --template: name the program to start from with "
                                   "--template PROGRAM"), std::string::npos) << r.err;
    fs::remove_all(Path("alone"));
    EXPECT_EQ(Files(), fixed);
}

// tests/data/updater_versioned.exe: made as the template above, but with a version resource and a
// manifest as qxupdate.exe's, and no relocations or debug link.
const fs::path kVersionedTemplate = fs::path(QX_SOURCE_DIR) / "tests" / "data" / "updater_versioned.exe";

// A signing tool's work, as far as qxpack reads it: program with a certificate table of one
// WIN_CERTIFICATE (dwLength, wRevision, wCertificateType, the signature's bytes, padded to 8) at its
// end, named by its 64-bit optional header's security directory; tail follows it.
std::string WithCertificate(std::string program, uint16_t revision, uint16_t type, const std::string& tail = "")
{
    const size_t security = Get32(program, 0x3C) + 24 + 112 + 4 * 8;
    program.resize((program.size() + 7) / 8 * 8, '\0');
    const std::string signature = "not a real PKCS#7 signature";
    std::string entry(8, '\0');
    Put32(entry, 0, static_cast<uint32_t>(8 + signature.size()));
    Put32(entry, 4, revision | uint32_t{type} << 16);
    entry += signature;
    entry.resize((entry.size() + 7) / 8 * 8, '\0');
    Put32(program, security, static_cast<uint32_t>(program.size()));
    Put32(program, security + 4, static_cast<uint32_t>(entry.size()));
    return program + entry + tail;
}

// --file-version and --sign: the signing command runs on the made program in its new file beside
// OUTPUT, with %1 its path quoted for the shell (in a folder whose name the shell would otherwise read),
// and the file it leaves is what qxpack checks, puts in place and prints the sum of. Here the command
// copies a program that qxpack's checks take for a signed one; the Windows tests sign with osslsigncode.
TEST_F(QxpackCli, SignedByTheSigningCommand)
{
    const std::string sample = (fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl").string();
    WriteText(Path("template.exe"), ReadText(kVersionedTemplate));
    fs::permissions(Path("template.exe"), fs::perms(0750));
    Result plain = Run({"updater", "--fast", "--file-version", "2.1.0.7", "--template", Path("template.exe").string(),
                        sample, Path("plain.exe").string()});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string made = ReadText(Path("plain.exe"));
    EXPECT_NE(made.find(std::string("2\0.\0" "1\0.\0" "0\0.\0" "7\0", 14)), std::string::npos);
    // The manifest's own identity takes the version; a dependency's, and one in a comment, stay.
    EXPECT_NE(made.find("name=\"Brenvik.Quenvale.qxupdate\" version=\"2.1.0.7\""), std::string::npos);
    EXPECT_NE(made.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(made.find("version=\"9.9.9.9\""), std::string::npos);
    // A new OUTPUT has the template's permissions, as a copy of it does.
    if (!kWindowsProgram) {
        EXPECT_EQ(fs::status(Path("plain.exe")).permissions(), fs::perms(0750));
    }

    WriteText(Path("other data"), "other data");
    ASSERT_EQ(Run({"updater", "--fast", "--file-version", "2.1.0.7", "--template", Path("template.exe").string(),
                   Path("other data").string(), Path("other.exe").string()}).exitCode, 0);
    const std::string other = ReadText(Path("other.exe"));

    // The folder names that the shells would read as their own, had %1 not been quoted.
    const std::string folder = kWindowsProgram ? "it & 'her' ^ (1)" : "it's \"$HOME\" $(touch pwned) `touch pwned`;";
    fs::create_directory(Path(folder));
    const auto windowsPath = [](const fs::path& path) {
        std::string text = "Z:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    const std::string copy = kWindowsProgram ? "copy /y \"" + windowsPath(Path("signed.exe")) + "\" %1 >NUL"
                                             : "cp '" + Path("signed.exe").string() + "' %1";
    const std::string output = (Path(folder) / "out.exe").string();
    const struct {
        const char* name;
        std::string signedProgram;
        std::string command;
        std::string message; // "" for a signed program put in place
    } rows[] = {
        {"signed", WithCertificate(made, 0x0200, 2), copy, ""},
        {"%1 in quotes of its own", WithCertificate(made, 0x0200, 2), kWindowsProgram ? copy : "cp '" + Path("signed.exe").string() + "' \"%1\"", ""},
        {"a certificate of revision 1.0", WithCertificate(made, 0x0100, 2), copy,
         "the signed program has a certificate that is not an Authenticode signature"},
        {"an X.509 certificate", WithCertificate(made, 0x0200, 1), copy,
         "the signed program has a certificate that is not an Authenticode signature"},
        {"bytes after the certificate table", WithCertificate(made, 0x0200, 2, "trailing"), copy,
         "the signed program has a certificate table that is not at the end of the file"},
        {"the template signed", WithCertificate(ReadText(kVersionedTemplate), 0x0200, 2), copy,
         "the signed program does not carry the data file: its payload cannot be read back"},
        {"an updater of other data signed", WithCertificate(other, 0x0200, 2), copy,
         "the signed program does not carry the data file: its payload unpacks to other bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteText(Path("signed.exe"), row.signedProgram);
        Result r = Run({"updater", "--fast", "--file-version", "2.1.0.7", "--sign", row.command, "--template",
                        Path("template.exe").string(), sample, output});
        if (row.message.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            ASSERT_EQ(std::system(("sha256sum '" + Path("signed.exe").string() + "' >'" + Path("sum").string() + "'").c_str()), 0);
            EXPECT_EQ(r.out, output + ": SHA-256 " + ReadText(Path("sum")).substr(0, 64) + "\n");
            fs::remove(Path("sum"));
            EXPECT_TRUE(ReadText(output) == row.signedProgram);
            fs::remove(output);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_TRUE(fs::is_empty(Path(folder)));
    }
    EXPECT_FALSE(fs::exists(Path("pwned")));
    EXPECT_FALSE(fs::exists("pwned"));

    // cmd reads a % as a variable's even in quotes: such a path is refused, with nothing left.
    if (kWindowsProgram) {
        fs::create_directory(Path("100%"));
        Result r = Run({"updater", "--fast", "--sign", copy, "--template", Path("template.exe").string(), sample,
                        (Path("100%") / "out.exe").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(": a % in it would be read as a variable; give OUTPUT a path without one"), std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_empty(Path("100%")));
    }
}

// An OUTPUT that is one of the command's inputs, by another name or as a standard stream opened on it,
// is refused before anything is written: the input would be lost.
TEST_F(QxpackCli, OutputThatIsAnInputIsRefused)
{
    const std::string program = ReadText(kTemplate);
    const std::string sample = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl");
    const std::string payload = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin");
    const std::string t = Path("t.exe").string();
    const std::string d = Path("d.bin").string();
    const std::string p = Path("p.bin").string();
    const std::string linked = Path("p link.bin").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string feed;     // standard input, as shell words
        std::string stdoutOn; // the file standard output is opened on, for reading and writing (`1<>`)
        std::string message;
    } rows[] = {
        {"updater DATA as OUTPUT", {"updater", "--template", t, d, d}, "", "", d + " is the data file itself"},
        {"pack INPUT as OUTPUT", {"pack", "--fast", d, d}, "", "", d + " is the input itself"},
        {"unpack PAYLOAD as OUTPUT", {"unpack", p, p}, "", "", p + " is the payload itself"},
        {"unpack PAYLOAD as OUTPUT by another name", {"unpack", p, linked}, "", "", linked + " is the payload itself"},
        {"unpack an updater as OUTPUT", {"unpack", t, t}, "", "", t + " is the updater itself"},
        {"OUTPUT - on the template", {"updater", "--template", t, d, "-"}, "", t, "standard output is the template itself"},
        {"OUTPUT - on INPUT", {"pack", "--fast", d, "-"}, "", d, "standard output is the input itself"},
        {"/dev/stdout on the template", {"updater", "--template", t, d, "/dev/stdout"}, "", t,
         "/dev/stdout is the template itself"},
        {"--template - from OUTPUT", {"updater", "--template", "-", d, t}, "<'" + t + "' ", "", t + " is the template itself"},
        {"DATA - from OUTPUT", {"updater", "--template", t, "-", d}, "<'" + d + "' ", "", d + " is the data file itself"},
        {"PAYLOAD - from OUTPUT", {"unpack", "-", p}, "<'" + p + "' ", "", p + " is the payload itself"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (kWindowsProgram && row.args.back() == "/dev/stdout")
            continue;
        WriteText(t, program);
        WriteText(d, sample);
        WriteText(p, payload);
        fs::create_hard_link(p, linked);
        Result r;
        if (row.stdoutOn.empty()) {
            r = Run(row.args, row.feed);
        } else {
            const int out = open(row.stdoutOn.c_str(), O_RDWR);
            r = Wait(Start(row.args, out));
            close(out);
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err.rfind("qxpack: " + row.message + ": give ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(ReadText(t) == program);
        EXPECT_TRUE(ReadText(d) == sample);
        EXPECT_TRUE(ReadText(p) == payload);
        EXPECT_EQ(Files(), (std::vector<std::string>{"d.bin", "p link.bin", "p.bin", "t.exe"}));
        fs::remove(linked);
    }
}

// DATA, the template and an updater given to verify are read no further than an updater needs: an
// endless input (a pipe, a device) is refused with its limit's own message once it has gone past it, and
// a regular file larger than that before it is read.
TEST_F(QxpackCli, InputsAreReadNoFurtherThanTheirLimit)
{
    WriteText(Path("template.exe"), ReadText(kTemplate));
    WriteText(Path("data"), "the data file");
    // Sparse files: one larger than a payload holds, and one a byte larger than a template may be.
    std::ofstream(Path("vast")).close();
    fs::resize_file(Path("vast"), 0x80000000u);
    std::ofstream(Path("vast.exe")).close();
    fs::resize_file(Path("vast.exe"), (uintmax_t{600} << 20) + 1);
    WriteText(Path("vast updater.exe"), "MZ");
    fs::resize_file(Path("vast updater.exe"), (uintmax_t{600} << 20) + 1);
    const std::string t = Path("template.exe").string();
    const std::string out = Path("out.exe").string();
    const std::string dataLimit = " is too large: an updater carries at most 536870912 bytes (512 MiB)";
    const std::string templateLimit = " is too large: a template holds at most 629145600 bytes (600 MiB)";
    const struct {
        const char* name;
        std::string feed;
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {"DATA through an endless pipe", "cat /dev/zero | ", {"updater", "--template", t, "-", out}, "standard input" + dataLimit},
        {"DATA from an endless device", "", {"updater", "--template", t, "/dev/zero", out}, "/dev/zero" + dataLimit},
        {"DATA larger than a payload", "", {"updater", "--template", t, Path("vast").string(), out},
         Path("vast").string() + dataLimit},
        {"PROGRAM through an endless pipe", "cat /dev/zero | ", {"updater", "--template", "-", Path("data").string(), out},
         "standard input" + templateLimit},
        {"PROGRAM larger than any updater", "", {"updater", "--template", Path("vast.exe").string(), Path("data").string(), out},
         Path("vast.exe").string() + templateLimit},
        {"an updater larger than any", "", {"verify", Path("vast updater.exe").string()},
         Path("vast updater.exe").string() + " is a Windows program larger than any updater: qxpack reads at most "
                                             "629145600 bytes (600 MiB) of one"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (kWindowsProgram && std::find(row.args.begin(), row.args.end(), "/dev/zero") != row.args.end())
            continue;
        Result r = Run(row.args, row.feed);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err.rfind("qxpack: " + row.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Files(), (std::vector<std::string>{"data", "template.exe", "vast", "vast updater.exe", "vast.exe"}));
    }
}

// A run cut short where the system tells the program nothing (SIGKILL; under Wine, SIGTERM and SIGHUP
// as well) leaves its temporary file, and the next run that writes the same OUTPUT removes it: only
// such a leftover, not a link or a folder of that name, the updater's own temporary file, another
// user's, or the file of a run still at work.
TEST_F(QxpackCli, TheNextRunRemovesWhatKilledRunsLeft)
{
    WriteLongPayload(Path("long.bin"));
    const std::string payload = (fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin").string();
    const std::string sample = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl");
    const std::vector<std::string> unpackLong{"unpack", Path("long.bin").string(), Path("out").string()};
    const int null = open("/dev/null", O_WRONLY);
    const std::vector<int> signals = kWindowsProgram ? std::vector<int>{SIGKILL, SIGTERM, SIGHUP} : std::vector<int>{SIGKILL};
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        const std::vector<std::string> before = Files();
        const pid_t pid = Start(unpackLong, null);
        EXPECT_NE(AwaitTemporaryFile(before), "");
        kill(pid, signal);
        EXPECT_NE(Wait(pid).exitCode, 0);
    }

    WriteText(Path("kept"), "kept");
    fs::create_symlink("kept", Path(".out.qxpack-link00"));
    fs::create_directory(Path(".out.qxpack-dir000"));
    WriteText(Path(".out.abc123"), "the updater's");
    std::vector<std::string> planted{".out.abc123", ".out.qxpack-dir000", ".out.qxpack-link00"};
    // Only root can give a file away.
    if (geteuid() == 0) {
        WriteText(Path(".out.qxpack-other"), "another user's");
        ASSERT_EQ(chown(Path(".out.qxpack-other").c_str(), 4242, 4343), 0);
        planted.push_back(".out.qxpack-other");
    }
    std::vector<std::string> fixed = planted;
    fixed.insert(fixed.end(), {"kept", "long.bin", "out"});
    std::sort(fixed.begin(), fixed.end());

    // A run at work, held while it writes, keeps its file; its run ended, the file is a leftover.
    const std::vector<std::string> before = Files();
    const pid_t atWork = Start(unpackLong, null);
    const std::string working = AwaitTemporaryFile(before);
    ASSERT_NE(working, "");
    kill(atWork, SIGSTOP);
    Result r = Run({"unpack", payload, Path("out").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = fixed;
    expected.push_back(working);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    kill(atWork, SIGKILL);
    Wait(atWork);
    r = Run({"unpack", payload, Path("out").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files(), fixed);
    EXPECT_TRUE(ReadText(Path("out")) == sample);
    EXPECT_EQ(ReadText(Path("kept")), "kept");
    close(null);
}

// On Windows a path in the devices' namespace (\\.\Z:\...) or with the \\?\ prefix that names a file
// is a file: replaced whole, not written over in place. A name that Windows takes for a device (but
// NUL and CON by themselves) or for a stream of a file is refused: the program would otherwise report
// success for a file that is not there, or write one of a name no Windows program can open.
TEST_F(QxpackCli, WindowsNamesOfFilesDevicesAndStreams)
{
    if (!kWindowsProgram)
        GTEST_SKIP() << "Windows' names";
    const std::string payload = (fs::path(QX_SOURCE_DIR) / "resources" / "SCR2.bin").string();
    const std::string sample = ReadText(fs::path(QX_SOURCE_DIR) / "resources" / "qx_scr2.mbl");
    // The test's folder by its Windows path: Wine's drive Z: is the root.
    std::string folder = "Z:" + Path("").string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string old(1000000, 'o');
    for (const std::string prefix : {"\\\\.\\", "\\\\?\\"}) {
        SCOPED_TRACE(prefix);
        WriteText(Path("user.exe"), old);
        Result r = Run({"unpack", payload, prefix + folder + "user.exe"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        r = Run({"unpack", payload, prefix + folder + "new.exe"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadText(Path("user.exe")) == sample);
        EXPECT_TRUE(ReadText(Path("new.exe")) == sample);
        EXPECT_EQ(Files(), (std::vector<std::string>{"new.exe", "user.exe"}));
        fs::remove(Path("new.exe"));
    }

    WriteText(Path("user.exe"), old);
    const struct {
        std::string output;
        const char* message;
    } refused[] = {
        {"aux.txt", "takes aux.txt for the device AUX"},
        {"nul.exe", "takes nul.exe for the device NUL"},
        {"con.txt", "takes con.txt for the device CON"},
        {"COM1", "takes COM1 for the device COM1"},
        {"Lpt9.log", "takes Lpt9.log for the device LPT9"},
        {"prn", "takes prn for the device PRN"},
        {"out.exe:stream", "a colon names a stream inside a file"},
        {"user.exe::$DATA", "a colon names a stream inside a file"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.output);
        Result r = Run({"unpack", payload, Path(row.output).string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("qxpack: cannot write " + Path(row.output).string() + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(ReadText(Path("user.exe")) == old);
        EXPECT_EQ(Files(), std::vector<std::string>{"user.exe"});
    }
}

} // namespace
