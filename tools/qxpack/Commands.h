#pragma once
// The commands of qxpack. Each raises std::runtime_error with the one line the user reads when it
// fails, and leaves its OUTPUT as it was. An OUTPUT that is one of the command's inputs, by any name or
// handle, is refused before anything is written.

#include "Packer.h"
#include "PeImage.h"

#include <optional>
#include <string>

void Pack(const std::string& input, const std::string& output, PackLevel level);
void Unpack(const std::string& input, const std::string& output);
void Info(const std::string& input);
void Verify(const std::string& input);
// How qxpack updater makes its program.
struct UpdaterOptions {
    std::optional<std::string> templatePath; // by default DefaultTemplatePath() (HostFile.h)
    PackLevel level = PackLevel::Best;
    std::optional<pe::Version> fileVersion; // by default the template's
    // Run on the made program, in its new file beside OUTPUT, to sign it: each %1 is that file's path.
    std::optional<std::string> signCommand;
};

// Writes output: the template program with data, packed at options.level, as its payload, and
// options' version; a new output gets the template's permissions. The template and the output are
// checked before the packing, which takes the longest; the made program is checked before it is put in
// place, and once more after the signing command, which must leave it carrying one signature.
void MakeUpdater(const std::string& data, const std::string& output, const UpdaterOptions& options);
