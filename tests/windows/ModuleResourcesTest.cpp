// The sizes in a program's resource directory are the file's word, which a damaged or crafted file
// breaks: a resource whose bytes would run past the image that the system maps is not found, rather
// than read from whatever lies behind the image. Shown on copies of this program whose resource PROBE
// is given other sizes.

#include "FileContent.h"
#include "Resources.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Probe {
    uint32_t rva;
    uint32_t size;
    uint32_t imageSize;
};

Probe ProbeOfThisProgram()
{
    const auto* image = reinterpret_cast<const uint8_t*>(HInstance);
    const std::optional<std::span<const uint8_t>> data = FindResourceData(HInstance, "PROBE", RT_RCDATA);
    EXPECT_TRUE(data);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return {static_cast<uint32_t>(data->data() - image), static_cast<uint32_t>(data->size()),
            nt->OptionalHeader.SizeOfImage};
}

// This program's file with the size of PROBE's data entry (its image offset, then its size) changed.
std::string WithProbeSize(const Probe& probe, uint32_t size)
{
    wchar_t path[MAX_PATH];
    EXPECT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    std::string program = ReadFile(path);
    uint32_t entry[2] = {probe.rva, probe.size};
    const std::string_view pattern(reinterpret_cast<const char*>(entry), sizeof entry);
    const size_t at = program.find(pattern);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(program.find(pattern, at + 1), std::string::npos) << "the data entry is not told apart";
    std::memcpy(&program[at + 4], &size, sizeof size);
    return program;
}

TEST(ModuleResources, LieWithinTheImage)
{
    const Probe probe = ProbeOfThisProgram();
    const uint32_t toTheEnd = probe.imageSize - probe.rva;
    const struct {
        const char* name;
        uint32_t size;
        bool found;
    } rows[] = {
        {"as built", probe.size, true},
        {"to the image's last byte", toTheEnd, true},
        {"one byte past the image", toTheEnd + 1, false},
        {"near 2 GiB", 0x7FFFFFF0, false},
    };
    const fs::path folder = fs::temp_directory_path() / "qx-module-resources";
    fs::create_directories(folder);
    int copy = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A name of its own for each copy: the system hands out a loaded module again by its name.
        const fs::path file = folder / ("copy" + std::to_string(++copy) + ".exe");
        WriteFile(file, WithProbeSize(probe, row.size));
        HMODULE module = LoadLibraryExW(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_TRUE(module) << GetLastError();
        const std::optional<std::span<const uint8_t>> data = FindResourceData(module, "PROBE", RT_RCDATA);
        EXPECT_EQ(data.has_value(), row.found);
        if (data && row.found) {
            EXPECT_EQ(data->size(), row.size);
        }
        FreeLibrary(module);
    }
    fs::remove_all(folder);
}

} // namespace
