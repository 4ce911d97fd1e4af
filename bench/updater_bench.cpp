// Making an updater from the sample: packing the sample at the best level beside the rewrite of the
// template that puts the payload in (pe::ReplaceResource: the resource section rebuilt, what follows it
// moved, the checksum summed), and the rewrite alone with payloads of 1 to 64 MiB, which should take
// time in proportion to the program's size. The template is the release's 32-bit qxupdate.exe when
// build/windows-i686 holds it, otherwise the small template of the tests. Figures go to bench/RESULTS.md.

#include "Corpus.h"
#include "Packer.h"
#include "PeImage.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& Template()
{
    static const std::vector<uint8_t> program = ReadFile(
        std::filesystem::exists(QX_RELEASE_QXUPDATE) ? QX_RELEASE_QXUPDATE : QX_SOURCE_DIR "/tests/data/updater_template.exe");
    return program;
}

const std::vector<uint8_t>& Sample()
{
    static const std::vector<uint8_t> sample = ReadFile(QX_SOURCE_DIR "/resources/qx_scr2.mbl");
    return sample;
}

void BM_PackSample(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PackPayload(Sample(), PackLevel::Best));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Sample().size()));
}
BENCHMARK(BM_PackSample)->Unit(benchmark::kMillisecond);

void BM_RewriteSample(benchmark::State& state)
{
    const std::vector<uint8_t> payload = PackPayload(Sample(), PackLevel::Best);
    for (auto _ : state)
        benchmark::DoNotOptimize(pe::ReplaceResource(Template(), pe::RT_RCDATA, u"SCR2", payload));
    state.SetLabel(std::to_string(Template().size()) + "-byte template");
}
BENCHMARK(BM_RewriteSample)->Unit(benchmark::kMillisecond);

// The payload's bytes do not matter to the rewrite: incompressible ones stand in for a packed payload.
void BM_Rewrite(benchmark::State& state)
{
    const std::vector<uint8_t> payload = MakeIncompressibleCorpus(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(pe::ReplaceResource(Template(), pe::RT_RCDATA, u"SCR2", payload));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (payload.size() + Template().size())));
}
BENCHMARK(BM_Rewrite)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
