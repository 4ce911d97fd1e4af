// Resources compiled into the program by windres, found by the system's resource functions.
#include "Resources.h"

#include "Win32.h"

#include <cstdint>

const HINSTANCE HInstance = GetModuleHandleW(nullptr);

namespace {

// How many bytes the module occupies in memory from its handle on, by its own headers: the loader
// checked those when it mapped the module, but nothing checks the sizes in its resource directory.
uintptr_t ImageSize(HINSTANCE module)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const uint8_t*>(module) + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

} // namespace

std::optional<std::span<const uint8_t>> FindResourceData(HINSTANCE module, const AnsiString& name, TResourceType type)
{
    std::optional<std::wstring> wideName = TryAnsiToWide(name);
    if (!wideName)
        return std::nullopt;
    HRSRC info = FindResourceW(module, wideName->c_str(), MAKEINTRESOURCEW(type));
    if (!info)
        return std::nullopt;
    // A loaded resource stays mapped with the module; there is nothing to free.
    HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return std::nullopt;
    // A damaged or crafted program may give a resource bytes beyond its image, which would be read
    // from whatever lies behind it: such a resource is none of the module's.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(module);
    const uintptr_t imageSize = ImageSize(module);
    const DWORD size = SizeofResource(module, info);
    if (offset > imageSize || size > imageSize - offset)
        return std::nullopt;
    return std::span<const uint8_t>(static_cast<const uint8_t*>(data), size);
}
