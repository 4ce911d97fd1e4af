#pragma once
// SHA-256 (FIPS 180-4), for the sum that `qxpack updater` prints of the program it made and the Linux
// updater of the program it reads, the sum a player compares with `sha256sum` or `certutil -hashfile`.

#include <cstdint>
#include <span>
#include <string>

// The SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);
