#pragma once
// Deterministic test inputs for the benchmarks: the same size always gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

// Text shaped like a game's script: mostly Shift-JIS Japanese dialogue built from a vocabulary whose
// words follow a Zipf-like frequency, with ASCII markup commands, names and numbers between the lines.
std::vector<uint8_t> MakeTextCorpus(size_t bytes);

// Bytes from a pseudo-random generator: nothing for a compressor to find.
std::vector<uint8_t> MakeIncompressibleCorpus(size_t bytes);
