#include "UpdaterProgram.h"

#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "PeImage.h"
#include "Product.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string_view>

namespace {

const std::u16string kPayloadName(PayloadResourceName, PayloadResourceName + std::strlen(PayloadResourceName));

std::span<const uint8_t> PayloadOf(std::span<const uint8_t> program)
{
    if (const std::optional<std::span<const uint8_t>> payload = FindPayload(program))
        return *payload;
    throw pe::ImageError(std::string("has no ") + PayloadResourceName + " resource: it is not an updater");
}

bool IsOfType(const pe::Resource& resource, uint16_t type)
{
    return !resource.Path[0].IsText && resource.Path[0].Id == type;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the value of the attribute name lies in the tag from at (just past its name) to its '>':
// [first, second); nothing when the tag has no such attribute.
std::optional<std::pair<size_t, size_t>> AttributeValue(std::string_view text, size_t at, std::string_view name)
{
    while (at < text.size() && text[at] != '>') {
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        const size_t nameStart = at;
        while (at < text.size() && text[at] != '=' && text[at] != '>' && text[at] != '/' && !IsSpace(text[at]))
            ++at;
        const std::string_view attribute = text.substr(nameStart, at - nameStart);
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        if (at >= text.size() || text[at] != '=') {
            if (at < text.size() && text[at] != '>')
                ++at;
            continue;
        }
        ++at;
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return std::nullopt;
        const size_t valueEnd = text.find(text[at], at + 1);
        if (valueEnd == std::string_view::npos)
            return std::nullopt;
        if (attribute == name)
            return std::pair {at + 1, valueEnd};
        at = valueEnd + 1;
    }
    return std::nullopt;
}

// The manifest with version as the version of its assembly's own identity: the assemblyIdentity that
// is the first element in the assembly (the ones in its dependencies name other assemblies). A manifest
// without one, or whose identity has no version, stays as it is.
std::string ManifestWithVersion(std::string_view manifest, const std::string& version)
{
    int element = 0;
    for (size_t at = manifest.find('<'); at != std::string_view::npos; at = manifest.find('<', at + 1)) {
        if (manifest.substr(at, 4) == "<!--") {
            at = manifest.find("-->", at);
            if (at == std::string_view::npos)
                break;
            continue;
        }
        if (at + 1 < manifest.size() && (manifest[at + 1] == '?' || manifest[at + 1] == '!' || manifest[at + 1] == '/'))
            continue;
        size_t nameEnd = at + 1;
        while (nameEnd < manifest.size() && !IsSpace(manifest[nameEnd]) && manifest[nameEnd] != '>' &&
               manifest[nameEnd] != '/')
            ++nameEnd;
        // Without its namespace's prefix, as in <asmv1:assemblyIdentity>.
        std::string_view name = manifest.substr(at + 1, nameEnd - at - 1);
        name.remove_prefix(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1);
        if (++element == 1)
            continue;
        if (name != "assemblyIdentity")
            break;
        const auto value = AttributeValue(manifest, nameEnd, "version");
        if (!value)
            break;
        std::string result(manifest);
        result.replace(value->first, value->second - value->first, version);
        return result;
    }
    return std::string(manifest);
}

// The resources with version set in every version resource and manifest; held keeps their new data.
void SetVersionIn(std::vector<pe::Resource>& resources, const pe::Version& version,
                  std::deque<std::vector<uint8_t>>& held)
{
    const std::string text = pe::VersionText(version);
    bool found = false;
    for (pe::Resource& r : resources) {
        if (IsOfType(r, pe::RT_VERSION)) {
            r.Data = held.emplace_back(pe::SetVersion(r.Data, version));
            found = true;
        } else if (IsOfType(r, pe::RT_MANIFEST)) {
            const std::string_view old(reinterpret_cast<const char*>(r.Data.data()), r.Data.size());
            const std::string manifest = ManifestWithVersion(old, text);
            r.Data = held.emplace_back(manifest.begin(), manifest.end());
        }
    }
    if (!found)
        throw pe::ImageError("has no version resource for --file-version to set");
}

} // namespace

pe::Version ParseFileVersion(const std::string& text)
{
    pe::Version version {};
    size_t at = 0;
    for (size_t i = 0; i < version.size(); ++i) {
        const size_t end = i + 1 < version.size() ? text.find('.', at) : text.size();
        const std::string number = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (number.empty() || number.size() > 5 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(number) > 0xFFFF)
            throw std::runtime_error("--file-version " + text +
                                     ": a version is four numbers of 0 to 65535 with dots between them, such as 1.0.2.0");
        version[i] = static_cast<uint16_t>(std::stoul(number));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return version;
}

void CheckUpdaterData(std::span<const uint8_t> data, const std::string& name)
{
    if (data.empty())
        throw std::runtime_error(name + " is empty: there is nothing to install");
    // A payload's header names the size of the packed bytes after it.
    if (data.size() >= payload::kHeaderSize &&
        (std::memcmp(data.data(), payload::kSummedMarker, payload::kMarkerSize) == 0 ||
         std::memcmp(data.data(), payload::kPlainMarker, payload::kMarkerSize) == 0) &&
        static_cast<uint32_t>(payload::GetInt32(&data[payload::kPackedSizeOffset])) + payload::kHeaderSize == data.size())
        throw std::runtime_error(name + " is a payload, not a data file: give the data file that the payload was "
                                        "packed from (qxpack unpack expands it)");
}

std::runtime_error UpdaterDataTooLarge(const std::string& name)
{
    return std::runtime_error(name + " is too large: an updater carries at most " + std::to_string(kMaxUpdaterData) +
                              " bytes (" + std::to_string(kMaxUpdaterData >> 20) +
                              " MiB), as many as its 32-bit program can install");
}

std::runtime_error UpdaterTemplateTooLarge(const std::string& name)
{
    return std::runtime_error(name + " is too large: a template holds at most " + std::to_string(kMaxUpdaterTemplate) +
                              " bytes (" + std::to_string(kMaxUpdaterTemplate >> 20) +
                              " MiB), more than any updater that qxpack makes");
}

std::runtime_error UpdaterTooLarge(const std::string& name)
{
    return std::runtime_error(name + " is a Windows program larger than any updater: qxpack reads at most " +
                              std::to_string(kMaxUpdaterTemplate) + " bytes (" +
                              std::to_string(kMaxUpdaterTemplate >> 20) + " MiB) of one");
}

// The first one, as the system's resource functions find it.
std::optional<std::span<const uint8_t>> FindPayload(std::span<const uint8_t> program)
{
    const std::vector<pe::Resource> resources = pe::ReadResources(program);
    if (const pe::Resource* payload = pe::FindNamedResource(resources, pe::RT_RCDATA, kPayloadName))
        return payload->Data;
    return std::nullopt;
}

void CheckUpdaterTemplate(std::span<const uint8_t> program, const std::optional<pe::Version>& version)
{
    PayloadOf(program);
    if (version) {
        std::vector<pe::Resource> resources = pe::ReadResources(program);
        std::deque<std::vector<uint8_t>> held;
        SetVersionIn(resources, *version, held);
    }
}

std::vector<uint8_t> WriteUpdater(std::span<const uint8_t> program, std::span<const uint8_t> payload,
                                  const std::optional<pe::Version>& version)
{
    std::deque<std::vector<uint8_t>> held;
    return pe::RewriteResources(program, [&](std::vector<pe::Resource>& resources) {
        for (pe::Resource& r : resources) {
            if (pe::IsResource(r, pe::RT_RCDATA, kPayloadName))
                r.Data = payload;
        }
        if (version)
            SetVersionIn(resources, *version, held);
    });
}

void CheckUpdater(std::span<const uint8_t> program, std::span<const uint8_t> data)
{
    const std::span<const uint8_t> payload = PayloadOf(program);
    TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
    TMemoryStream unpacked;
    DecodeSummedPayload(source, unpacked);
    if (!std::ranges::equal(unpacked.Bytes(), data))
        throw std::runtime_error("its payload unpacks to other bytes");
}
