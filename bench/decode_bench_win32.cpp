// The decoder's speed in a Windows build, as qxupdate.exe decodes (the payload's sum checked), where
// Google Benchmark is not at hand: decode_bench's 64 MiB text and incompressible inputs, packed at the
// best level, each decoded RUNS times into a buffer; prints the time of a decode and its output speed.
// Run under Wine: wine decode_bench_win32.exe [RUNS] (default 15).

#include "Corpus.h"
#include "Packer.h"
#include "PayloadCheck.h"
#include "SinkStream.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kCorpusSize = 64u << 20;

// The CPU time of this thread so far, which Wine counts in steps of 10 ms.
double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto seconds = [](FILETIME time) {
        return static_cast<double>(uint64_t {time.dwHighDateTime} << 32 | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double WallSeconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Prints the mean CPU time of a decode (the steps of Wine's CPU clock are too coarse for one) and the
// median wall time, each with its output speed.
void Measure(const char* name, const std::vector<uint8_t>& payload, const std::vector<uint8_t>& plain, int runs)
{
    std::vector<uint8_t> out(plain.size());
    std::vector<double> walls;
    const double cpuStart = ThreadSeconds();
    for (int run = 0; run < runs; ++run) {
        TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
        SinkStream destination(out);
        const double start = WallSeconds();
        DecodeCheckedPayload(source, destination);
        walls.push_back(WallSeconds() - start);
    }
    const double cpu = (ThreadSeconds() - cpuStart) / runs;
    if (out != plain) {
        std::printf("%s: the decoded bytes differ from the input\n", name);
        std::exit(1);
    }
    std::sort(walls.begin(), walls.end());
    const double wall = walls[walls.size() / 2];
    const double bytes = static_cast<double>(plain.size());
    std::printf("%-16s CPU %8.2f ms %6.0f MB/s   wall %8.2f ms %6.0f MB/s   (%d decodes)\n", name, cpu * 1e3,
        bytes / cpu / 1e6, wall * 1e3, bytes / wall / 1e6, runs);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    for (bool text : {true, false}) {
        const std::vector<uint8_t> plain = text ? MakeTextCorpus(kCorpusSize) : MakeIncompressibleCorpus(kCorpusSize);
        Measure(text ? "text" : "incompressible", PackPayload(plain, PackLevel::Best), plain, runs);
    }
    return 0;
}
