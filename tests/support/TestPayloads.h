#pragma once
// What the payloads of the installation and qxpack tests (made by tests/install/make_test_payloads)
// unpack to, and which of them are damaged.

#include <string>

// GOOD unpacks to this text.
inline const std::string GoodContent = "Quenvale data, corrected. Quenvale data, corrected!\n";

// BROKEN unpacks 2.4 MiB, then its tokens run out short of the size that its header declares: the
// decode fails after a first 1 MiB block has gone to the file.
inline constexpr int BrokenTokens = 600;
inline constexpr int BrokenDeclaredSize = 4 << 20;

// GOOD's tokens as a summed payload, intact or damaged after packing, and whether it holds: a damaged
// one still decodes to the end, to other bytes, and only the sum tells. File `<name in lower case>.bin`.
struct SumCase {
    const char* name;
    bool holds;
};

inline constexpr SumCase SumCases[] = {
    {"SUMMED", true},
    {"FLIPPED_LITERAL", false},  // one bit of a literal byte
    {"FLIPPED_DISTANCE", false}, // one bit of a match's distance, which still reaches a produced byte
    {"FLIPPED_FLAG", false},     // one bit of a flag byte: the last literal becomes a short match
    {"WRONG_SUM", false},        // the stream intact, one bit of the sum flipped
    {"UNSUMMED", true},          // "QXP1": the reserved field holds junk and means nothing
};
