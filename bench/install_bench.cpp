// The whole installation of a 100 MiB payload linked into the program, from the ExtractPayload call to
// the renamed file, beside `qxpack unpack` of the same payload and `cp` of the installed file, in the
// same run. All three work on the same disk; the files are in the page cache. Figures go to
// bench/RESULTS.md.

#include "Installation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A prefix of the benchmark's own, with the game directory in it.
struct Prefix {
    Prefix()
    {
        std::string pattern = (fs::temp_directory_path() / "qx-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "drive_c" / "Games" / "Quenvale");
        fs::create_directories(root / "dosdevices");
        fs::create_symlink("../drive_c", root / "dosdevices" / "c:");
        setenv("WINEPREFIX", root.c_str(), 1);
    }
    ~Prefix() { fs::remove_all(root); }

    fs::path GameDir() const { return root / "drive_c" / "Games" / "Quenvale"; }

    fs::path root;
};

Prefix& TheState()
{
    static Prefix prefix;
    return prefix;
}

void Run(benchmark::State& state, const std::string& command)
{
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError(command.c_str());
}

void BM_ExtractPayload(benchmark::State& state)
{
    TheState();
    for (auto _ : state)
        ExtractPayload("BENCH", "C:\\Games\\Quenvale\\qx_scr2.mbl");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(TheState().GameDir() / "qx_scr2.mbl")));
}

void BM_QxpackUnpack(benchmark::State& state)
{
    fs::path out = TheState().GameDir() / "unpacked";
    Run(state, std::string("'" QX_QXPACK "' unpack '" QX_BENCH_PAYLOAD "' '") + out.string() + "' >/dev/null");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(out)));
}

void BM_CopyInstalledFile(benchmark::State& state)
{
    fs::path from = TheState().GameDir() / "qx_scr2.mbl";
    Run(state, "cp '" + from.string() + "' '" + (TheState().GameDir() / "copy").string() + "'");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(from)));
}

} // namespace

BENCHMARK(BM_ExtractPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_QxpackUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CopyInstalledFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

BENCHMARK_MAIN();
