#pragma once
// The publisher's updater: a copy of a built qxupdate.exe (the template) whose payload resource is a
// new payload. Plain bytes in, bytes out; Commands.cpp reads and writes the files.

#include "Packer.h"
#include "PeImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The largest data file an updater carries: the 32-bit updater maps its whole program, payload and all,
// and then reads the payload into a buffer of its own, both in its 2 GiB of address space. Under Wine it
// installed 512 MiB of incompressible data and ran out of memory with 640 MiB (bench/RESULTS.md).
constexpr size_t kMaxUpdaterData = size_t{512} << 20;

// The largest template read: more than the largest updater made, whose payload of kMaxUpdaterData bytes
// that do not pack is an eighth larger than they are, beside a program of a few MiB.
constexpr size_t kMaxUpdaterTemplate = size_t{600} << 20;

// The refusals of a data file larger than kMaxUpdaterData, and of a template or an updater whose payload
// is read larger than kMaxUpdaterTemplate; name is what the message calls it.
std::runtime_error UpdaterDataTooLarge(const std::string& name);
std::runtime_error UpdaterTemplateTooLarge(const std::string& name);
std::runtime_error UpdaterTooLarge(const std::string& name);

// Refuses data that no updater should carry: empty, or a payload itself (the publisher gave the packed
// file, not the data file). name is what the messages call it.
void CheckUpdaterData(std::span<const uint8_t> data, const std::string& name);

// The data of program's payload resource, pointing into program; nothing when it has none. Raises
// pe::ImageError (its message follows the program's name) for a program the PE reader refuses.
std::optional<std::span<const uint8_t>> FindPayload(std::span<const uint8_t> program);

// The version that --file-version names: four numbers of 0 to 65535 with dots between them
// ("1.0.2.0"); raises std::runtime_error for anything else.
pe::Version ParseFileVersion(const std::string& text);

// Refuses a template that is not an updater: raises pe::ImageError (its message follows the
// template's name) for a program the PE reader refuses, one without the payload resource, and, where a
// version is to be set, one without a version resource or with a damaged one.
void CheckUpdaterTemplate(std::span<const uint8_t> program, const std::optional<pe::Version>& version);

// The template with payload as its payload resource and, when version is given, that version in its
// version resources (pe::SetVersion) and as its manifests' assembly version, where they carry one;
// nothing else changes but what the PE writer must change (see pe::ReplaceResource).
std::vector<uint8_t> WriteUpdater(std::span<const uint8_t> program, std::span<const uint8_t> payload,
                                  const std::optional<pe::Version>& version);

// Reads the payload resource back from a made program through the PE reader, unpacks it and compares
// it with data; raises std::runtime_error when it differs, with a message that says so of the payload.
void CheckUpdater(std::span<const uint8_t> program, std::span<const uint8_t> data);
