#include "UpdaterFile.h"

#include "GameNames.h"
#include "PeImage.h"
#include "Sha256.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The resources that the Windows updater reads from itself; its version resource
// (src/app/windows/version.rc.in) names the maker and the game.
constexpr std::u16string_view PayloadName = u"SCR2";
constexpr std::u16string_view FormName = u"TFORM1";
// Offsets in a program are 32-bit numbers: a larger file is no program.
constexpr uintmax_t kLargestProgram = uintmax_t{1} << 32;

std::vector<uint8_t> image;
std::optional<std::span<const uint8_t>> payload;

std::optional<std::span<const uint8_t>> PayloadOfUpdater(std::span<const uint8_t> bytes)
{
    try {
        const std::vector<pe::Resource> resources = pe::ReadResources(bytes);
        const pe::Resource* scr2 = pe::FindNamedResource(resources, pe::RT_RCDATA, PayloadName);
        if (!scr2 || !pe::FindNamedResource(resources, pe::RT_RCDATA, FormName))
            return std::nullopt;
        bool maker = false;
        bool product = false;
        for (const pe::VersionString& string : pe::ReadVersionStrings(resources)) {
            maker = maker || (string.Key == u"CompanyName" && string.Value == MakerName);
            product = product || (string.Key == u"ProductName" && string.Value == ProductName);
        }
        if (!maker || !product)
            return std::nullopt;
        return scr2->Data;
    } catch (const pe::ImageError&) {
        return std::nullopt;
    }
}

} // namespace

TUpdaterFile OpenUpdaterFile(const std::string& path)
{
    CloseUpdaterFile();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return TUpdaterFile::Missing;
    // A folder, a device or a pipe is no program, and opening a pipe would wait for its writer.
    if (status.type() != std::filesystem::file_type::regular)
        return TUpdaterFile::NotAnUpdater;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size >= kLargestProgram)
        return TUpdaterFile::NotAnUpdater;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        file.peek() != std::ifstream::traits_type::eof())
        return TUpdaterFile::NotAnUpdater;
    std::fprintf(stderr, "%s: SHA-256 %s\n", path.c_str(), Sha256Hex(bytes).c_str());
    const std::optional<std::span<const uint8_t>> found = PayloadOfUpdater(bytes);
    if (!found)
        return TUpdaterFile::NotAnUpdater;
    // The payload points into the bytes, which move here whole.
    image = std::move(bytes);
    payload = found;
    return TUpdaterFile::Opened;
}

std::optional<std::span<const uint8_t>> UpdaterPayload()
{
    return payload;
}

void CloseUpdaterFile()
{
    payload.reset();
    image.clear();
}
