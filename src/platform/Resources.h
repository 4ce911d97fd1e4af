#pragma once
// Resources of a program module, found by type and name as the Windows resource functions find them:
// names compared without regard to letter case.

#include "AnsiString.h"
#include "Stream.h"

#include <cstdint>
#include <optional>
#include <span>

// A program module; the same declaration as <windows.h> makes, so that both can be seen together.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;

// The running program.
extern const HINSTANCE HInstance;

// Resource types, numbered as Windows numbers them.
using TResourceType = uint16_t;
#pragma push_macro("RT_RCDATA")
#pragma push_macro("RT_GROUP_ICON")
#undef RT_RCDATA
#undef RT_GROUP_ICON
inline constexpr TResourceType RT_RCDATA = 10;
inline constexpr TResourceType RT_GROUP_ICON = 14;
#pragma pop_macro("RT_GROUP_ICON")
#pragma pop_macro("RT_RCDATA")

// The bytes of a resource, which stay in memory as long as the module; nothing when the module has no
// such resource, or names bytes for it that lie outside the module. Each backend finds them in its own
// way.
std::optional<std::span<const uint8_t>> FindResourceData(HINSTANCE module, const AnsiString& name, TResourceType type);

// A read-only stream over a resource's bytes in memory, at position 0.
class TResourceStream : public TCustomMemoryStream {
public:
    // Raises EResNotFound when the module has no such resource.
    TResourceStream(HINSTANCE module, const AnsiString& name, TResourceType type);

private:
    explicit TResourceStream(std::span<const uint8_t> bytes);
};
