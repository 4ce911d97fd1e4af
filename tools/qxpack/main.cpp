// qxpack: makes, expands and describes the updater's payloads, and makes updaters that carry them.
// This file reads the command line and turns the outcome into the exit code: 0, 1 with one line on
// stderr, 2 for wrong usage.

#include "Commands.h"
#include "Console.h"
#include "HostFile.h"
#include "UpdaterProgram.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: qxpack pack [--fast] INPUT PAYLOAD   pack INPUT into a payload (--fast: quicker, larger)\n"
    "       qxpack unpack PAYLOAD OUTPUT         expand a payload, checking its sum\n"
    "       qxpack info PAYLOAD                  show a payload's header\n"
    "       qxpack verify PAYLOAD                expand a payload to nowhere: does its sum hold?\n"
    "       qxpack updater [--fast] [--template PROGRAM] [--file-version A.B.C.D] [--sign COMMAND] DATA OUTPUT\n"
    "                                            write OUTPUT, a qxupdate.exe that installs DATA, made from\n"
    "                                            PROGRAM (by default the one qxpack was installed with) with\n"
    "                                            the file version A.B.C.D, and signed by COMMAND (run by the\n"
    "                                            shell, %1 the made file) before it is put in place\n"
    "       qxpack -h | --help                   show this text\n"
    "       qxpack --version                     show the version\n"
    "A PAYLOAD may also be an updater, a Windows program: the payload it carries (its SCR2) is read.\n"
    "An input (pack's INPUT, the others' PAYLOAD) of - is standard input; a stream is read from where it stands.\n"
    "An OUTPUT (or pack's PAYLOAD) of - is standard output; a stream such as a pipe is written in place.\n";

struct UsageError {};

void Run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        WriteOutput(kUsage);
        return;
    }
    if (args.size() == 1 && args[0] == "--version") {
        WriteOutput("qxpack " QX_VERSION "\n");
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
        UpdaterOptions options;
        std::vector<std::string> files;
        for (size_t i = 1; i < args.size(); ++i) {
            const bool valued = args[i] == "--template" || args[i] == "--file-version" || args[i] == "--sign";
            if (valued && i + 1 == args.size())
                throw UsageError();
            if (args[i] == "--fast")
                options.level = PackLevel::Fast;
            else if (args[i] == "--template")
                options.templatePath = args[++i];
            else if (args[i] == "--file-version")
                options.fileVersion = ParseFileVersion(args[++i]);
            else if (args[i] == "--sign")
                options.signCommand = args[++i];
            else
                files.push_back(args[i]);
        }
        if (files.size() != 2)
            throw UsageError();
        MakeUpdater(files[0], files[1], options);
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
    InstallInterruptHandling();
    try {
        Run(CommandLineArguments(argc, argv));
        // What went to standard output (info, help) must have arrived.
        FlushOutput();
        return 0;
    } catch (const UsageError&) {
        WriteError(kUsage);
        return 2;
    } catch (const std::bad_alloc&) {
        WriteError("qxpack: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        WriteError("qxpack: " + OneLine(e.what()) + "\n");
        return 1;
    }
}
