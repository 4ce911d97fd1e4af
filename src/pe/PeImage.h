#pragma once
// A Windows program (a PE/COFF image) as bytes: its resources and version strings read, and one
// resource's data replaced with the resource section rebuilt and whatever follows it moved. Plain bytes
// in, bytes out, no system calls. Every input is read as hostile: each offset and size is checked
// against the bytes it points into, and the resource tree is read to its three levels only, each
// directory once.
// The fields carry the names of Microsoft's description of the format.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

// Resource types by their number.
constexpr uint16_t RT_RCDATA = 10;
constexpr uint16_t RT_VERSION = 16;
constexpr uint16_t RT_MANIFEST = 24;

// A program that cannot be read or rewritten. The message completes a sentence that starts with the
// program's name: "is not a program: ...".
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name in the resource tree: a number, or a text (UTF-16) when IsText.
struct ResourceName {
    bool IsText = false;
    uint32_t Id = 0;
    std::u16string Text;

    bool operator==(const ResourceName&) const = default;
};

// One resource: its type, name and language, as the tree's three levels give them, and its data
// (pointing into the program's bytes).
struct Resource {
    std::array<ResourceName, 3> Path;
    uint32_t CodePage = 0;
    std::span<const uint8_t> Data;
};

// Whether resource has the type (a number) and the name (a text), the name's letters compared without
// regard to case, as the system's resource functions compare them.
bool IsResource(const Resource& resource, uint16_t type, std::u16string_view name);

// The first resource of type and name (a text), in the tree's order, in whatever language; null when
// there is none.
const Resource* FindNamedResource(std::span<const Resource> resources, uint16_t type, std::u16string_view name);

// A string of a version resource's StringFileInfo: its key ("CompanyName") and its value.
struct VersionString {
    std::u16string Key;
    std::u16string Value;

    bool operator==(const VersionString&) const = default;
};

// The strings of the first version resource among resources, every language's table in turn; none when
// there is no version resource. Raises ImageError for a damaged one: a block that runs past the one
// that holds it, or a key without its end.
std::vector<VersionString> ReadVersionStrings(std::span<const Resource> resources);

// A file's version as its version resource holds it, four numbers: 1.2.3.4.
using Version = std::array<uint16_t, 4>;

// The version as its strings write it: "1.2.3.4".
std::string VersionText(const Version& version);

// The data of a version resource with version as the file's and the product's: in the fixed part
// (VS_FIXEDFILEINFO) and in every table's strings FileVersion and ProductVersion, as "1.2.3.4"; every
// other byte stays, and the blocks that hold a string whose length changes grow or shrink with it.
// Raises ImageError for a damaged one (as ReadVersionStrings) and one whose fixed part is missing.
std::vector<uint8_t> SetVersion(std::span<const uint8_t> versionResource, const Version& version);

// Refuses a program that does not carry one Authenticode signature as signing tools write it: its
// certificate table, at the end of the file, holds one WIN_CERTIFICATE of revision 2.0 and type PKCS#7
// signed data, whose length lies within the table. Whether the signature holds is not checked. Raises
// ImageError.
void CheckSigned(std::span<const uint8_t> image);

// The resources of a program, in the order of its resource tree. Raises ImageError for bytes that are
// not a program, are cut short, or hold a damaged resource tree.
std::vector<Resource> ReadResources(std::span<const uint8_t> image);

// The program with the data of every resource of type and name (in any language) replaced by data.
// The resource section is rebuilt; the sections that may follow it (.reloc and the debug link), and the
// COFF symbol and string tables after them, move; the headers' sizes, the data directories and the
// checksum follow; a certificate table is dropped, its signature would no longer hold. Raises
// ImageError for a program ReadResources refuses, one without such a resource, and one with anything
// else after its resource section, its section table included.
std::vector<uint8_t> ReplaceResource(std::span<const uint8_t> image, uint16_t type, std::u16string_view name,
                                     std::span<const uint8_t> data);

// The same rewrite for any resources: edit is handed the program's resources in tree order and may
// point any one's Data at new bytes, which must outlive the call; their paths and order stay.
std::vector<uint8_t> RewriteResources(std::span<const uint8_t> image,
                                      const std::function<void(std::vector<Resource>&)>& edit);

} // namespace pe
