#include "UpdaterProgram.h"

#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "PeImage.h"
#include "Product.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

const std::u16string kPayloadName(PayloadResourceName, PayloadResourceName + std::strlen(PayloadResourceName));

std::span<const uint8_t> PayloadOf(std::span<const uint8_t> program)
{
    if (const std::optional<std::span<const uint8_t>> payload = FindPayload(program))
        return *payload;
    throw pe::ImageError(std::string("has no ") + PayloadResourceName + " resource: it is not an updater");
}

} // namespace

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

void CheckUpdaterTemplate(std::span<const uint8_t> program)
{
    PayloadOf(program);
}

std::vector<uint8_t> WriteUpdater(std::span<const uint8_t> program, std::span<const uint8_t> payload)
{
    return pe::ReplaceResource(program, pe::RT_RCDATA, kPayloadName, payload);
}

void CheckUpdater(std::span<const uint8_t> program, std::span<const uint8_t> data)
{
    const std::span<const uint8_t> payload = PayloadOf(program);
    TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
    TMemoryStream unpacked;
    DecodeSummedPayload(source, unpacked);
    if (!std::ranges::equal(unpacked.Bytes(), data))
        throw std::runtime_error("the program made does not carry the data file: its payload unpacks to other bytes");
}
