// Decoding speed in output bytes per second: the payload the updater carries, a 64 MiB script-like
// text and 64 MiB of incompressible bytes, beside memcpy of the same size and LZ4's decoder on the same
// input packed with LZ4 HC at its highest level; the cost of the payload's sum: the decode with its
// check as the installation runs it, and zlib's crc32 over the unpacked bytes alone; and the decoder's
// work apart from its tokens, the floor under its figures. Figures go to bench/RESULTS.md.

#include "Corpus.h"
#include "DecodePayload.h"
#include "LargeBuffer.h"
#include "Packer.h"
#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "SinkStream.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr size_t kCorpusSize = 64u << 20;

enum class Input { Carried, Text, Incompressible };

struct Prepared {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> payload;
    std::vector<char> lz4;
};

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inputs are made once per run, on first use: packing 64 MiB at the best level takes a while.
const Prepared& Get(Input input)
{
    static std::map<Input, Prepared> cache;
    auto it = cache.find(input);
    if (it != cache.end())
        return it->second;
    Prepared p;
    if (input == Input::Carried) {
        p.payload = ReadFile(QX_RESOURCES_DIR "/SCR2.bin");
        p.plain = ReadFile(QX_RESOURCES_DIR "/qx_scr2.mbl");
    } else {
        p.plain = input == Input::Text ? MakeTextCorpus(kCorpusSize) : MakeIncompressibleCorpus(kCorpusSize);
        p.payload = PackPayload(p.plain, PackLevel::Best);
    }
    const int bound = LZ4_compressBound(static_cast<int>(p.plain.size()));
    p.lz4.resize(static_cast<size_t>(bound));
    const int packed = LZ4_compress_HC(reinterpret_cast<const char*>(p.plain.data()), p.lz4.data(),
                                       static_cast<int>(p.plain.size()), bound, LZ4HC_CLEVEL_MAX);
    p.lz4.resize(static_cast<size_t>(packed));
    return cache.emplace(input, std::move(p)).first->second;
}

bool Missing(benchmark::State& state, const Prepared& p)
{
    if (!p.payload.empty() && !p.plain.empty())
        return false;
    state.SkipWithError("resources/SCR2.bin or resources/qx_scr2.mbl is not there");
    return true;
}

void Report(benchmark::State& state, const Prepared& p, size_t packedSize)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.plain.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(p.plain.size());
}

// Runs decode on the input's payload into a buffer as often as the benchmark asks; returns what the
// last run wrote.
std::vector<uint8_t> RunDecoder(benchmark::State& state, const Prepared& p, void (*decode)(TStream&, TStream&))
{
    std::vector<uint8_t> out(p.plain.size() + 0x1000);
    for (auto _ : state) {
        TCustomMemoryStream source(p.payload.data(), static_cast<int32_t>(p.payload.size()));
        SinkStream destination(out);
        decode(source, destination);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, p, p.payload.size());
    return out;
}

void BM_Decode(benchmark::State& state, Input input, void (*decode)(TStream&, TStream&))
{
    const Prepared& p = Get(input);
    if (Missing(state, p))
        return;
    const std::vector<uint8_t> out = RunDecoder(state, p, decode);
    if (std::memcmp(out.data(), p.plain.data(), p.plain.size()) != 0)
        state.SkipWithError("decoded bytes differ from the input");
}

// What DecodePayload does besides decoding tokens, as it does it: read the header, allocate its two
// buffers, read the packed stream into the first, and pass the output through the window in 1 MiB
// blocks, moving what stays down after each.
void BufferWork(TStream& source, TStream& destination)
{
    uint8_t header[payload::kHeaderSize];
    source.ReadBuffer(header, payload::kHeaderSize);
    const int32_t packedSize = payload::GetInt32(header + payload::kPackedSizeOffset);
    const LargeBuffer packed(static_cast<size_t>(packedSize) + payload::kSpareRoom);
    std::memset(packed.Data() + packedSize, 0, payload::kSpareRoom);
    auto window = std::make_unique_for_overwrite<uint8_t[]>(payload::kWindowSize);
    source.ReadBuffer(packed.Data(), packedSize);
    // The tokens' stores, which touch the window first.
    std::memset(window.get(), 0, payload::kFlushAt);
    int32_t left = payload::GetInt32(header + payload::kUnpackedSizeOffset);
    for (; left >= payload::kFlushAt; left -= payload::kFlushBlock) {
        destination.WriteBuffer(window.get(), payload::kFlushBlock);
        std::memmove(window.get(), window.get() + payload::kFlushBlock, payload::kFlushBlock);
    }
    destination.WriteBuffer(window.get(), left);
}

void BM_BufferWork(benchmark::State& state, Input input)
{
    const Prepared& p = Get(input);
    if (!Missing(state, p))
        RunDecoder(state, p, BufferWork);
}

void BM_Lz4Decode(benchmark::State& state, Input input)
{
    const Prepared& p = Get(input);
    if (Missing(state, p))
        return;
    std::vector<char> out(p.plain.size());
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(p.lz4.data(), out.data(), static_cast<int>(p.lz4.size()),
                                          static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    Report(state, p, p.lz4.size());
}

void BM_Crc32(benchmark::State& state, Input input)
{
    const Prepared& p = Get(input);
    if (Missing(state, p))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(p.plain));
    Report(state, p, p.plain.size());
}

void BM_Memcpy(benchmark::State& state, Input input)
{
    const Prepared& p = Get(input);
    if (Missing(state, p))
        return;
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        std::memcpy(out.data(), p.plain.data(), p.plain.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, p, p.plain.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_Decode, carried, Input::Carried, DecodePayload)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lz4Decode, carried, Input::Carried)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, carried, Input::Carried)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, text, Input::Text, DecodePayload)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, text_checked, Input::Text, DecodeCheckedPayload)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BufferWork, text, Input::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Crc32, text, Input::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lz4Decode, text, Input::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, text, Input::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, incompressible, Input::Incompressible, DecodePayload)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BufferWork, incompressible, Input::Incompressible)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lz4Decode, incompressible, Input::Incompressible)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, incompressible, Input::Incompressible)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
