#include "Resources.h"

#include "Exceptions.h"

namespace {

std::span<const uint8_t> Found(const std::optional<std::span<const uint8_t>>& data, const AnsiString& name)
{
    if (!data)
        throw EResNotFound(FormatMessage("%s リソースが見つかりません", {name}));
    return *data;
}

} // namespace

TResourceStream::TResourceStream(HINSTANCE module, const AnsiString& name, TResourceType type)
    : TResourceStream(Found(FindResourceData(module, name, type), name))
{
}

TResourceStream::TResourceStream(std::span<const uint8_t> bytes)
    : TCustomMemoryStream(bytes.data(), static_cast<int32_t>(bytes.size()))
{
}
