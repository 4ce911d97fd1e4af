#pragma once
// The commands of qxpack. Each raises std::runtime_error with the one line the user reads when it
// fails, and leaves its OUTPUT as it was.

#include "Packer.h"

#include <string>

void Pack(const std::string& input, const std::string& output, PackLevel level);
void Unpack(const std::string& input, const std::string& output);
void Info(const std::string& input);
void Verify(const std::string& input);
