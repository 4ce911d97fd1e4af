#pragma once
// The commands of qxpack. Each raises std::runtime_error with the one line the user reads when it
// fails, and leaves its OUTPUT as it was. An OUTPUT that is one of the command's inputs, by any name or
// handle, is refused before anything is written.

#include "Packer.h"

#include <optional>
#include <string>

void Pack(const std::string& input, const std::string& output, PackLevel level);
void Unpack(const std::string& input, const std::string& output);
void Info(const std::string& input);
void Verify(const std::string& input);
// Writes output: the template program (by default the qxupdate.exe beside qxpack) with data, packed at
// level, as its payload. The template and the output are checked before the packing, which takes the
// longest; the made program is checked before it is put in place.
void MakeUpdater(const std::string& data, const std::string& output, const std::optional<std::string>& templatePath,
                 PackLevel level);
