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

// GOOD's tokens as a payload, intact or damaged after packing: whether it claims a sum, and whether what
// it decodes to is GOOD's content (with the sum it carries, if it claims one). A damaged one still
// decodes to the end, to other bytes, and only the sum tells. The updater installs only a summed payload
// that holds; qxpack unpacks any payload that holds. File `<name in lower case>.bin`.
struct SumCase {
    const char* name;
    bool summed;
    bool holds;
};

inline constexpr SumCase SumCases[] = {
    {"SUMMED", true, true},
    {"FLIPPED_LITERAL", true, false},  // one bit of a literal byte
    {"FLIPPED_DISTANCE", true, false}, // one bit of a match's distance, which still reaches a produced byte
    {"FLIPPED_FLAG", true, false},     // one bit of a flag byte: the last literal becomes a short match
    {"WRONG_SUM", true, false},        // the stream intact, one bit of the sum flipped
    {"UNSUMMED", false, true},         // "QXP1": the reserved field holds junk and means nothing
};

// GOOD damaged where its header starts, so that it no longer claims its sum: the updater refuses each
// as damaged. File `<name in lower case>.bin`.
inline constexpr const char* MarkCases[] = {
    "ZEROED",                   // every byte zero
    "PLAIN_ZEROS",              // the header "QXP1" and twelve zero bytes
    "FLIPPED_MARK",             // one bit of the mark
    "FLIPPED_MARK_AND_LITERAL", // one bit of the mark and one of a literal byte
};
