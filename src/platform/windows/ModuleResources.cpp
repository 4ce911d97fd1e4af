// Resources compiled into the program by windres, found by the system's resource functions.
#include "Resources.h"

#include "Win32.h"

const HINSTANCE HInstance = GetModuleHandleW(nullptr);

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
    return std::span<const uint8_t>(static_cast<const uint8_t*>(data), SizeofResource(module, info));
}
