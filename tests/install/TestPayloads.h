#pragma once
// What the payloads of the installation tests unpack to.

#include <string>

// GOOD unpacks to this text.
inline const std::string GoodContent = "Quenvale data, corrected. Quenvale data, corrected!\n";

// BROKEN unpacks 2.4 MiB, then its tokens run out short of the size that its header declares: the
// decode fails after a first 1 MiB block has gone to the file.
inline constexpr int BrokenTokens = 600;
inline constexpr int BrokenDeclaredSize = 4 << 20;
