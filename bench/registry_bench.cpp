// The install-location lookup over a 50 MiB user.reg, with the game's key and without it (then the
// key is added), beside reading the same 50 MiB.

#include "InstallLocation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Two prefixes in a temporary folder: one whose user.reg holds the game's key, one without it.
class BigRegistries {
public:
    BigRegistries()
    {
        // mkdtemp writes the chosen name over the X's, so it needs a modifiable string.
        std::string pattern = (fs::temp_directory_path() / "qx-registry-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directories(WithGame());
        fs::create_directories(WithoutGame());
        // The folders must exist by now, since the generator only opens its output file.
        Make(WithGame() / "user.reg", "");
        Make(Original(), " --without-game");
    }
    ~BigRegistries() { fs::remove_all(root_); }

    fs::path WithGame() const { return root_ / "with-game"; }
    fs::path WithoutGame() const { return root_ / "without-game"; }
    // Lies outside the prefix, so the lookup that adds the key changes a copy and this file stays
    // without it.
    fs::path Original() const { return root_ / "without-game.reg"; }

private:
    static void Make(const fs::path& file, const std::string& option)
    {
        // The size is in MiB. The option is appended as it stands, so it must bring its own
        // leading space.
        std::string command = std::string("'") + QX_MAKE_USER_REG + "' 50 '" + file.string() + "'" + option;
        if (std::system(command.c_str()) != 0)
            std::abort();
    }

    fs::path root_;
};

const BigRegistries& Registries()
{
    // Made on the first call and removed at exit. The benchmarks first call this before their
    // timed loops, so generating the files is not measured.
    static BigRegistries registries;
    return registries;
}

void ReadingTheFile(benchmark::State& state)
{
    const fs::path file = Registries().WithGame() / "user.reg";
    static char buffer[1 << 16];
    for (auto _ : state) {
        int fd = open(file.c_str(), O_RDONLY);
        size_t total = 0;
        // Ends at the end of the file (0) or on an error (-1).
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            total += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
}

void LookupWithTheKey(benchmark::State& state)
{
    // Set in each lookup benchmark, overwriting the old value, because the other one leaves its
    // own prefix in the environment.
    setenv("WINEPREFIX", Registries().WithGame().c_str(), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(LookupInstallDir());
}

void LookupAddingTheKey(benchmark::State& state)
{
    setenv("WINEPREFIX", Registries().WithoutGame().c_str(), 1);
    const fs::path userReg = Registries().WithoutGame() / "user.reg";
    for (auto _ : state) {
        // The lookup leaves the key in user.reg, so without a fresh copy each time only the first
        // iteration would measure adding it. The copying is kept out of the timing.
        state.PauseTiming();
        fs::copy_file(Registries().Original(), userReg, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        benchmark::DoNotOptimize(LookupInstallDir());
    }
}

BENCHMARK(ReadingTheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LookupWithTheKey)->Unit(benchmark::kMillisecond);
BENCHMARK(LookupAddingTheKey)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
