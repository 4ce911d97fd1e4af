// Writes the deterministic text-like corpus to a file, for benchmarks that run whole programs.
// Usage: make_corpus MIB OUTPUT

#include "Corpus.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3 || std::atol(argv[1]) <= 0) {
        std::fputs("usage: make_corpus MIB OUTPUT\n", stderr);
        return 2;
    }
    std::vector<uint8_t> corpus = MakeTextCorpus(static_cast<size_t>(std::atol(argv[1])) << 20);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(corpus.data(), 1, corpus.size(), file) != corpus.size() || std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
