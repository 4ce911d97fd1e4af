#include "PeImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace pe {

namespace {

// IMAGE_DOS_HEADER
constexpr size_t kDosHeaderSize = 64;
constexpr size_t e_lfanew = 0x3C;
// The signature "PE\0\0" at e_lfanew, then IMAGE_FILE_HEADER.
constexpr size_t kSignatureSize = 4;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t NumberOfSections = 2;
constexpr size_t PointerToSymbolTable = 8;
constexpr size_t NumberOfSymbols = 12;
constexpr size_t SizeOfOptionalHeader = 16;
constexpr size_t kSymbolSize = 18;
// The optional header, PE32 or PE32+ by its Magic.
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t SizeOfInitializedData = 8;
constexpr size_t SectionAlignment = 32;
constexpr size_t FileAlignment = 36;
constexpr size_t SizeOfImage = 56;
constexpr size_t CheckSum = 64;
constexpr size_t NumberOfRvaAndSizes32 = 92;
constexpr size_t NumberOfRvaAndSizes64 = 108;
// DataDirectory[]: VirtualAddress and Size of each.
constexpr size_t kDataDirectorySize = 8;
constexpr uint32_t IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
constexpr uint32_t IMAGE_DIRECTORY_ENTRY_SECURITY = 4; // its VirtualAddress is a file offset
// WIN_CERTIFICATE, the certificate table's entry.
constexpr size_t kCertificateHeaderSize = 8;
constexpr uint32_t kCertificateAlignment = 8;
constexpr uint16_t WIN_CERT_REVISION_2_0 = 0x0200;
constexpr uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2;
constexpr uint32_t IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
constexpr uint32_t IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
// IMAGE_DEBUG_DIRECTORY: 28 bytes, PointerToRawData (a file offset) last.
constexpr size_t kDebugDirectorySize = 28;
constexpr size_t DebugPointerToRawData = 24;
// IMAGE_SECTION_HEADER
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t VirtualSize = 8;
constexpr size_t VirtualAddress = 12;
constexpr size_t SizeOfRawData = 16;
constexpr size_t PointerToRawData = 20;
constexpr size_t Characteristics = 36;
constexpr uint32_t IMAGE_SCN_CNT_INITIALIZED_DATA = 0x40;
// The resource tree: IMAGE_RESOURCE_DIRECTORY, its IMAGE_RESOURCE_DIRECTORY_ENTRYs, and at the third
// level IMAGE_RESOURCE_DATA_ENTRYs; names as IMAGE_RESOURCE_DIR_STRING_U (a count, UTF-16 units).
constexpr size_t kDirectorySize = 16;
constexpr size_t NumberOfNamedEntries = 12;
constexpr size_t NumberOfIdEntries = 14;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000; // of an entry's Name: a string; of its OffsetToData: a directory
constexpr int kTreeLevels = 3;            // type, name, language
// The sections that may follow the resource section: their bytes mean the same wherever they lie.
constexpr const char* kMovableSections[] = {".reloc", ".gnu_debuglink"};

uint16_t Get16(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Get32(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint32_t>(Get16(bytes, at) | Get16(bytes, at + 2) << 16);
}

void Put16(std::span<uint8_t> bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::span<uint8_t> bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

uint64_t AlignUp(uint64_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Whether [offset, offset + size) lies within limit.
bool Within(uint64_t offset, uint64_t size, uint64_t limit)
{
    return offset <= limit && size <= limit - offset;
}

ImageError NotAProgram(const std::string& why)
{
    return ImageError("is not a program: " + why);
}

ImageError CutShort(const std::string& what)
{
    return ImageError("is cut short: " + what + " ends past the end of the file");
}

ImageError DamagedTree(const std::string& why)
{
    return ImageError("has a damaged resource tree: " + why);
}

ImageError DamagedVersion(const std::string& why)
{
    return ImageError("has a damaged version resource: " + why);
}

struct Section {
    std::string Name;
    size_t HeaderOffset; // of its IMAGE_SECTION_HEADER in the file
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t Characteristics;
};

struct DataDirectory {
    uint32_t VirtualAddress;
    uint32_t Size;
};

// The headers of a program, each field read once its bytes are known to be there.
struct Headers {
    size_t FileHeader;     // offset of IMAGE_FILE_HEADER
    size_t OptionalHeader; // offset of the optional header
    size_t DataDirectories;
    size_t HeadersEnd; // the end of the section table, the last of them
    uint32_t SectionAlignment;
    uint32_t FileAlignment;
    uint32_t PointerToSymbolTable;
    uint64_t SymbolTableSize; // the symbols and the string table after them
    std::vector<DataDirectory> Directories;
    std::vector<Section> Sections;
};

// A section's name: its eight bytes, or for "/N" the text at offset N of the COFF string table, which
// must end within that table.
std::string SectionName(std::span<const uint8_t> image, size_t at, std::span<const uint8_t> stringTable)
{
    std::string name(reinterpret_cast<const char*>(image.data() + at), 8);
    name.resize(std::strlen(name.c_str()));
    if (name.size() < 2 || name[0] != '/' || name.find_first_not_of("0123456789", 1) != std::string::npos)
        return name;
    const size_t offset = std::stoul(name.substr(1));
    if (offset >= stringTable.size())
        throw CutShort("the string table holding the name of section " + name);
    const auto* text = reinterpret_cast<const char*>(stringTable.data()) + offset;
    const auto* end = static_cast<const char*>(std::memchr(text, '\0', stringTable.size() - offset));
    if (!end)
        throw CutShort("the string table holding the name of section " + name);
    return std::string(text, end);
}

Headers ReadHeaders(std::span<const uint8_t> image)
{
    if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z')
        throw NotAProgram("it does not begin with MZ");
    if (image.size() < kDosHeaderSize)
        throw CutShort("its DOS header");
    Headers h{};
    const uint32_t peOffset = Get32(image, e_lfanew);
    if (!Within(peOffset, kSignatureSize + kFileHeaderSize, image.size()))
        throw CutShort("its PE header");
    if (std::memcmp(image.data() + peOffset, "PE\0\0", kSignatureSize) != 0)
        throw NotAProgram("no PE signature at e_lfanew");
    h.FileHeader = peOffset + kSignatureSize;
    h.OptionalHeader = h.FileHeader + kFileHeaderSize;
    const uint16_t sizeOfOptionalHeader = Get16(image, h.FileHeader + SizeOfOptionalHeader);
    if (!Within(h.OptionalHeader, sizeOfOptionalHeader, image.size()))
        throw CutShort("its optional header");
    if (sizeOfOptionalHeader < 2)
        throw NotAProgram("it has no optional header");
    const uint16_t magic = Get16(image, h.OptionalHeader);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus)
        throw NotAProgram("its optional header is neither PE32 nor PE32+");
    const size_t countField = magic == kMagicPe32 ? NumberOfRvaAndSizes32 : NumberOfRvaAndSizes64;
    h.DataDirectories = countField + 4;
    if (sizeOfOptionalHeader < h.DataDirectories)
        throw NotAProgram("its optional header is too short");
    const uint32_t directories = Get32(image, h.OptionalHeader + countField);
    if (directories <= IMAGE_DIRECTORY_ENTRY_BASERELOC ||
        directories > (sizeOfOptionalHeader - h.DataDirectories) / kDataDirectorySize)
        throw NotAProgram("its optional header holds a wrong number of data directories");
    h.DataDirectories += h.OptionalHeader;
    for (uint32_t i = 0; i < directories; ++i) {
        const size_t at = h.DataDirectories + i * kDataDirectorySize;
        h.Directories.push_back({Get32(image, at), Get32(image, at + 4)});
    }
    h.SectionAlignment = Get32(image, h.OptionalHeader + SectionAlignment);
    h.FileAlignment = Get32(image, h.OptionalHeader + FileAlignment);
    // Powers of two, the file's at most 64 KiB as the format has it, a section's at most 2 MiB (a large
    // page): anything else is no program, and would make the rewrite's buffers balloon.
    const auto powerOfTwo = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    if (!powerOfTwo(h.FileAlignment) || !powerOfTwo(h.SectionAlignment) || h.FileAlignment > 0x10000 ||
        h.SectionAlignment > 0x200000)
        throw NotAProgram("its FileAlignment or SectionAlignment is not a power of two in range");

    h.PointerToSymbolTable = Get32(image, h.FileHeader + PointerToSymbolTable);
    std::span<const uint8_t> stringTable; // the long section names
    if (h.PointerToSymbolTable != 0) {
        const uint64_t at = h.PointerToSymbolTable + uint64_t{kSymbolSize} * Get32(image, h.FileHeader + NumberOfSymbols);
        if (!Within(at, 4, image.size()))
            throw CutShort("its COFF string table");
        // The string table's size counts its own four bytes, which are there even when it says less.
        const uint32_t stringTableSize = std::max<uint32_t>(Get32(image, static_cast<size_t>(at)), 4);
        h.SymbolTableSize = at - h.PointerToSymbolTable + stringTableSize;
        if (!Within(h.PointerToSymbolTable, h.SymbolTableSize, image.size()))
            throw CutShort("its COFF string table");
        stringTable = image.subspan(static_cast<size_t>(at), stringTableSize);
    }

    const size_t sectionTable = h.OptionalHeader + sizeOfOptionalHeader;
    const uint16_t sections = Get16(image, h.FileHeader + NumberOfSections);
    if (!Within(sectionTable, size_t{sections} * kSectionHeaderSize, image.size()))
        throw CutShort("its section table");
    h.HeadersEnd = sectionTable + size_t{sections} * kSectionHeaderSize;
    for (uint16_t i = 0; i < sections; ++i) {
        const size_t at = sectionTable + i * kSectionHeaderSize;
        Section s{SectionName(image, at, stringTable), at, Get32(image, at + VirtualSize),
                  Get32(image, at + VirtualAddress), Get32(image, at + SizeOfRawData),
                  Get32(image, at + PointerToRawData), Get32(image, at + Characteristics)};
        // An empty section's offset too: the rewrite takes what follows the resources up to the end of
        // the last section after them, whatever that section holds.
        if (!Within(s.PointerToRawData, s.SizeOfRawData, image.size()))
            throw CutShort("its section " + s.Name);
        h.Sections.push_back(std::move(s));
    }
    return h;
}

// The section where the resource directory begins: it must begin that section.
const Section& ResourceSection(const Headers& h)
{
    const DataDirectory& resources = h.Directories[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (resources.VirtualAddress == 0)
        throw ImageError("has no resources");
    for (const Section& s : h.Sections) {
        if (s.VirtualAddress == resources.VirtualAddress)
            return s;
    }
    throw DamagedTree("its resource directory does not begin a section");
}

// The bytes of the resource section that the file holds and the loader maps.
std::span<const uint8_t> SectionBytes(std::span<const uint8_t> image, const Section& s)
{
    if (s.SizeOfRawData == 0)
        return {};
    const uint32_t mapped = s.VirtualSize == 0 ? s.SizeOfRawData : std::min(s.VirtualSize, s.SizeOfRawData);
    return image.subspan(s.PointerToRawData, mapped);
}

// Reads the resource tree of one section, each directory once and at most kTreeLevels deep.
class TreeReader {
public:
    TreeReader(std::span<const uint8_t> section, uint32_t sectionRva)
        : section_(section)
        , sectionRva_(sectionRva)
        , entriesLeft_(section.size() / kEntrySize)
        , dataLeft_(section.size())
    {
    }

    std::vector<Resource> Read()
    {
        Directory(0, 0, {});
        return std::move(resources_);
    }

private:
    void Directory(uint32_t offset, int level, std::array<ResourceName, 3> path)
    {
        if (!Within(offset, kDirectorySize, section_.size()))
            throw DamagedTree("a directory lies outside its section");
        // A directory reached twice makes a loop, or a tree whose leaves multiply.
        if (!visited_.insert(offset).second)
            throw DamagedTree("a directory is reached twice (a loop)");
        const size_t named = Get16(section_, offset + NumberOfNamedEntries);
        const size_t count = named + Get16(section_, offset + NumberOfIdEntries);
        if (!Within(offset + kDirectorySize, count * kEntrySize, section_.size()) || count > entriesLeft_)
            throw DamagedTree("a directory claims more entries than fit in its section");
        entriesLeft_ -= count;
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = offset + kDirectorySize + i * kEntrySize;
            // The loader takes the first NumberOfNamedEntries entries as the named ones.
            const uint32_t nameField = Get32(section_, entry);
            if (((nameField & kHighBit) != 0) != (i < named))
                throw DamagedTree("a directory's named entries do not all come before its numbered ones");
            path[level] = Name(nameField);
            const uint32_t target = Get32(section_, entry + 4);
            const bool isDirectory = (target & kHighBit) != 0;
            if (isDirectory != (level + 1 < kTreeLevels))
                throw DamagedTree(isDirectory ? "the tree is deeper than three levels"
                                              : "a resource lies above the third level");
            if (isDirectory)
                Directory(target & ~kHighBit, level + 1, path);
            else
                Data(target, path);
        }
    }

    ResourceName Name(uint32_t field) const
    {
        if ((field & kHighBit) == 0)
            return {false, field, {}};
        const uint32_t at = field & ~kHighBit;
        if (!Within(at, 2, section_.size()))
            throw DamagedTree("a name lies outside its section");
        const size_t units = Get16(section_, at);
        if (!Within(at + 2, units * 2, section_.size()))
            throw DamagedTree("a name runs past its section");
        ResourceName name{true, 0, std::u16string(units, u'\0')};
        for (size_t i = 0; i < units; ++i)
            name.Text[i] = static_cast<char16_t>(Get16(section_, at + 2 + i * 2));
        return name;
    }

    void Data(uint32_t offset, const std::array<ResourceName, 3>& path)
    {
        if (!Within(offset, kDataEntrySize, section_.size()))
            throw DamagedTree("a data entry lies outside its section");
        const uint32_t rva = Get32(section_, offset);
        const uint32_t size = Get32(section_, offset + 4);
        if (rva < sectionRva_ || !Within(rva - sectionRva_, size, section_.size()))
            throw DamagedTree("a resource's data runs outside its section");
        // Resources that share their bytes would multiply in the rebuilt section.
        if (size > dataLeft_)
            throw DamagedTree("its resources hold more data than their section");
        dataLeft_ -= size;
        resources_.push_back({path, Get32(section_, offset + 8), section_.subspan(rva - sectionRva_, size)});
    }

    std::span<const uint8_t> section_;
    uint32_t sectionRva_;
    size_t entriesLeft_; // every entry takes bytes of its own
    size_t dataLeft_;    // and so does every resource's data
    std::set<uint32_t> visited_;
    std::vector<Resource> resources_;
};

std::vector<Resource> ReadTree(std::span<const uint8_t> image, const Headers& h)
{
    const Section& rsrc = ResourceSection(h);
    return TreeReader(SectionBytes(image, rsrc), rsrc.VirtualAddress).Read();
}

// The tree a resource section holds, built from resources in tree order (as the reader gives them:
// in each directory the named entries first, as the loader expects): each directory's entries, each
// leading to a directory or, at the last level, a resource.
struct Tree {
    struct Entry {
        ResourceName Name;
        size_t Target; // index into Directories, or at the last level into the resources
    };
    std::vector<std::vector<Entry>> Directories{1}; // the root first
    std::vector<size_t> LevelOf{0};

    bool IsLast(size_t directory) const { return LevelOf[directory] + 1 == kTreeLevels; }
};

Tree MakeTree(const std::vector<Resource>& resources)
{
    Tree tree;
    for (size_t r = 0; r < resources.size(); ++r) {
        size_t dir = 0;
        for (size_t level = 0; level + 1 < kTreeLevels; ++level) {
            const ResourceName& name = resources[r].Path[level];
            const std::vector<Tree::Entry>& entries = tree.Directories[dir];
            if (!entries.empty() && entries.back().Name == name) {
                dir = entries.back().Target;
                continue;
            }
            tree.Directories.emplace_back();
            tree.LevelOf.push_back(level + 1);
            tree.Directories[dir].push_back({name, tree.Directories.size() - 1});
            dir = tree.Directories.size() - 1;
        }
        tree.Directories[dir].push_back({resources[r].Path[kTreeLevels - 1], r});
    }
    return tree;
}

// Where each part of the tree lies in its section: the directories breadth first by level, then the
// data entries, the names' strings (in the order of the entries that name them), and the data, each
// resource's on an 8-byte boundary.
struct TreeOffsets {
    std::vector<uint64_t> Directory;
    uint64_t DataEntries = 0;
    std::vector<uint64_t> Name;
    std::vector<uint64_t> Data;
    uint64_t Size = 0;
};

TreeOffsets PlaceTree(const Tree& tree, const std::vector<Resource>& resources)
{
    TreeOffsets offsets;
    offsets.Directory.resize(tree.Directories.size());
    uint64_t at = 0;
    for (size_t level = 0; level < kTreeLevels; ++level) {
        for (size_t d = 0; d < tree.Directories.size(); ++d) {
            if (tree.LevelOf[d] == level) {
                offsets.Directory[d] = at;
                at += kDirectorySize + tree.Directories[d].size() * kEntrySize;
            }
        }
    }
    offsets.DataEntries = at;
    at += resources.size() * kDataEntrySize;
    for (const auto& entries : tree.Directories) {
        for (const Tree::Entry& e : entries) {
            if (e.Name.IsText) {
                offsets.Name.push_back(at);
                at += 2 + e.Name.Text.size() * 2;
            }
        }
    }
    for (const Resource& r : resources) {
        at = AlignUp(at, 8);
        offsets.Data.push_back(at);
        at += r.Data.size();
    }
    offsets.Size = at;
    return offsets;
}

// Writes the tree into out, a section of offsets.Size zeros at sectionRva.
void WriteTree(const Tree& tree, const TreeOffsets& offsets, const std::vector<Resource>& resources,
               uint32_t sectionRva, std::span<uint8_t> out)
{
    size_t nextName = 0;
    for (size_t d = 0; d < tree.Directories.size(); ++d) {
        const auto& entries = tree.Directories[d];
        const auto directory = static_cast<size_t>(offsets.Directory[d]);
        const size_t named = std::count_if(entries.begin(), entries.end(), [](const Tree::Entry& e) { return e.Name.IsText; });
        Put16(out, directory + NumberOfNamedEntries, static_cast<uint32_t>(named));
        Put16(out, directory + NumberOfIdEntries, static_cast<uint32_t>(entries.size() - named));
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t entry = directory + kDirectorySize + i * kEntrySize;
            const Tree::Entry& e = entries[i];
            if (e.Name.IsText) {
                const auto name = static_cast<size_t>(offsets.Name[nextName++]);
                Put32(out, entry, static_cast<uint32_t>(name) | kHighBit);
                Put16(out, name, static_cast<uint32_t>(e.Name.Text.size()));
                for (size_t c = 0; c < e.Name.Text.size(); ++c)
                    Put16(out, name + 2 + c * 2, e.Name.Text[c]);
            } else {
                Put32(out, entry, e.Name.Id);
            }
            Put32(out, entry + 4,
                  tree.IsLast(d) ? static_cast<uint32_t>(offsets.DataEntries + e.Target * kDataEntrySize)
                                 : static_cast<uint32_t>(offsets.Directory[e.Target]) | kHighBit);
        }
    }
    for (size_t r = 0; r < resources.size(); ++r) {
        const auto entry = static_cast<size_t>(offsets.DataEntries + r * kDataEntrySize);
        Put32(out, entry, static_cast<uint32_t>(sectionRva + offsets.Data[r]));
        Put32(out, entry + 4, static_cast<uint32_t>(resources[r].Data.size()));
        Put32(out, entry + 8, resources[r].CodePage);
        if (!resources[r].Data.empty())
            std::memcpy(out.data() + offsets.Data[r], resources[r].Data.data(), resources[r].Data.size());
    }
}

// Appends to bytes a resource section for resources, which are in tree order, at sectionRva. Returns
// the section's size.
size_t AppendTree(const std::vector<Resource>& resources, uint32_t sectionRva, std::vector<uint8_t>& bytes)
{
    const Tree tree = MakeTree(resources);
    const TreeOffsets offsets = PlaceTree(tree, resources);
    // Each language's copy of the new data counts, though they share their bytes in memory: a 32-bit
    // program's buffer could not hold them all.
    if (offsets.Size > std::numeric_limits<uint32_t>::max() - sectionRva || offsets.Size > bytes.max_size() - bytes.size())
        throw ImageError("would have a resource section too large for a program");
    const size_t base = bytes.size();
    const auto size = static_cast<size_t>(offsets.Size);
    bytes.resize(base + size);
    WriteTree(tree, offsets, resources, sectionRva, std::span<uint8_t>(bytes).subspan(base));
    return size;
}

// Adds delta to the 32-bit field at offset; the result must still fit.
void Shift32(std::vector<uint8_t>& bytes, size_t offset, int64_t delta)
{
    const int64_t value = int64_t{Get32(bytes, offset)} + delta;
    if (value < 0 || value > std::numeric_limits<uint32_t>::max())
        throw ImageError("would be too large for a program");
    Put32(bytes, offset, static_cast<uint32_t>(value));
}

// The CheckSum of the optional header for image: the 16-bit one's-complement sum of its words, the
// CheckSum field (at checkSumOffset) counted as zero, plus the file's length.
uint32_t ImageChecksum(std::span<const uint8_t> image, size_t checkSumOffset)
{
    // The plain sum of the words, less what the CheckSum field's bytes added, folded to 16 bits once:
    // the same as folding the carry back after each word.
    uint64_t sum = 0;
    const size_t words = image.size() / 2;
    for (size_t i = 0; i < words; ++i)
        sum += static_cast<uint32_t>(image[2 * i] | image[2 * i + 1] << 8);
    if (image.size() % 2)
        sum += image.back();
    for (size_t at = checkSumOffset; at < checkSumOffset + 4 && at < image.size(); ++at)
        sum -= uint64_t{image[at]} << (at % 2 * 8);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + image.size());
}

// The resource section, and what moves with it when it is rebuilt.
struct Layout {
    const Section& Resources;
    uint64_t ResourcesEnd;  // in the file
    uint64_t ResourcesSpan; // in memory, section aligned
    uint64_t ContentEnd;    // in the file, of the sections after the resources and the COFF symbol table
};

bool IsMovable(const Section& s)
{
    return std::any_of(std::begin(kMovableSections), std::end(kMovableSections),
                       [&](const char* movable) { return s.Name == movable; });
}

// The end of what moves with the resource section: the sections after it in memory, which must be
// ones that can move and lie after it in the file too, and the COFF symbol table after them. The
// sections before it must end before it in the file. An empty section holds no bytes, but its offset
// must still lie within the file: one inside the resource section's bytes would have no place once
// they change, and one after them moves with what follows, wherever the section lies in memory.
uint64_t MovingContentEnd(const Headers& h, const Layout& l)
{
    const Section& rsrc = l.Resources;
    uint64_t contentEnd = l.ResourcesEnd;
    for (const Section& s : h.Sections) {
        if (&s == &rsrc)
            continue;
        const uint64_t fileEnd = uint64_t{s.PointerToRawData} + s.SizeOfRawData;
        const bool inResources = s.SizeOfRawData == 0 ? s.PointerToRawData > rsrc.PointerToRawData && s.PointerToRawData < l.ResourcesEnd
                                                      : fileEnd > rsrc.PointerToRawData && s.PointerToRawData < l.ResourcesEnd;
        if (s.VirtualAddress < rsrc.VirtualAddress) {
            if (s.SizeOfRawData != 0 && fileEnd > rsrc.PointerToRawData)
                throw ImageError("has section " + s.Name + " stored after the resource section");
        } else {
            if (!IsMovable(s))
                throw ImageError("has section " + s.Name + " after the resource section, which cannot move");
            if (s.VirtualAddress < rsrc.VirtualAddress + l.ResourcesSpan)
                throw ImageError("has section " + s.Name + " overlapping the resource section");
        }
        if (inResources)
            throw ImageError("has section " + s.Name + " overlapping the resource section");
        if (s.PointerToRawData >= l.ResourcesEnd)
            contentEnd = std::max(contentEnd, fileEnd);
    }
    if (h.PointerToSymbolTable != 0) {
        if (h.PointerToSymbolTable < contentEnd)
            throw ImageError("has its COFF symbol table among its sections");
        contentEnd = h.PointerToSymbolTable + h.SymbolTableSize;
    }
    return contentEnd;
}

// Refuses a program whose data directories, or the file offsets of its debug data, would no longer
// hold once the resource section changes size: only the base relocations may lie after it.
void CheckDirectories(std::span<const uint8_t> image, const Headers& h, const Layout& l)
{
    const Section& rsrc = l.Resources;
    for (uint32_t i = 0; i < h.Directories.size(); ++i) {
        const DataDirectory& d = h.Directories[i];
        if (d.Size == 0 || i == IMAGE_DIRECTORY_ENTRY_RESOURCE || i == IMAGE_DIRECTORY_ENTRY_SECURITY)
            continue;
        const bool before = uint64_t{d.VirtualAddress} + d.Size <= rsrc.VirtualAddress;
        const bool after = d.VirtualAddress >= rsrc.VirtualAddress + l.ResourcesSpan;
        if (!before && !(after && i == IMAGE_DIRECTORY_ENTRY_BASERELOC))
            throw ImageError("has data directory " + std::to_string(i) + " in or after the resource section");
    }
    // Debug data (such as CodeView records) that lies after the resources in the file would move.
    const DataDirectory& debug = h.Directories.size() > IMAGE_DIRECTORY_ENTRY_DEBUG
                                     ? h.Directories[IMAGE_DIRECTORY_ENTRY_DEBUG]
                                     : DataDirectory{0, 0};
    for (const Section& s : h.Sections) {
        if (debug.Size == 0 || debug.VirtualAddress < s.VirtualAddress ||
            !Within(debug.VirtualAddress - s.VirtualAddress, debug.Size, SectionBytes(image, s).size()))
            continue;
        for (uint32_t at = 0; at + kDebugDirectorySize <= debug.Size; at += kDebugDirectorySize) {
            const size_t entry = s.PointerToRawData + (debug.VirtualAddress - s.VirtualAddress) + at;
            if (Get32(image, entry + DebugPointerToRawData) >= rsrc.PointerToRawData)
                throw ImageError("has debug data after the resource section");
        }
    }
}

// Refuses a program with anything past its content but a certificate table at the end of the file
// (and the zeros that align it): the rebuild would drop it.
void CheckTail(std::span<const uint8_t> image, const Headers& h, uint64_t contentEnd)
{
    const DataDirectory& certificates = h.Directories[IMAGE_DIRECTORY_ENTRY_SECURITY];
    const uint64_t tailEnd = certificates.Size != 0 ? certificates.VirtualAddress : image.size();
    if (certificates.Size != 0 && (uint64_t{certificates.VirtualAddress} + certificates.Size != image.size() ||
                                   certificates.VirtualAddress < contentEnd))
        throw ImageError("has a certificate table that is not at the end of the file");
    if (std::any_of(image.begin() + static_cast<ptrdiff_t>(contentEnd), image.begin() + static_cast<ptrdiff_t>(tailEnd),
                    [](uint8_t b) { return b != 0; }))
        throw ImageError("carries data past its sections");
}

// The checks ahead of the rebuild: the layout of a program whose resource section can be rebuilt
// with all that follows it moved, or an ImageError.
Layout CheckRebuildable(std::span<const uint8_t> image, const Headers& h)
{
    const Section& rsrc = ResourceSection(h);
    // The headers that the rebuild sets stay where they are, before the section.
    if (h.HeadersEnd > rsrc.PointerToRawData)
        throw ImageError("has its section table in or after its resource section");
    Layout l{rsrc, uint64_t{rsrc.PointerToRawData} + rsrc.SizeOfRawData,
             AlignUp(std::max(rsrc.VirtualSize, rsrc.SizeOfRawData), h.SectionAlignment), 0};
    l.ContentEnd = MovingContentEnd(h, l);
    CheckDirectories(image, h, l);
    CheckTail(image, h, l.ContentEnd);
    return l;
}

// Sets the headers of out, the rebuilt program, to its new resource section of sectionSize bytes
// (rawSize in the file): what follows moves by as much in the file and in memory, the sizes grow or
// shrink, the certificate table is gone, and the checksum is the new file's.
void UpdateHeaders(std::vector<uint8_t>& out, const Headers& h, const Layout& l, uint64_t sectionSize, uint64_t rawSize)
{
    const Section& rsrc = l.Resources;
    const int64_t fileDelta = static_cast<int64_t>(rawSize) - rsrc.SizeOfRawData;
    const int64_t memoryDelta =
        static_cast<int64_t>(AlignUp(std::max(sectionSize, rawSize), h.SectionAlignment)) -
        static_cast<int64_t>(l.ResourcesSpan);
    Put32(out, rsrc.HeaderOffset + VirtualSize, static_cast<uint32_t>(sectionSize));
    Put32(out, rsrc.HeaderOffset + SizeOfRawData, static_cast<uint32_t>(rawSize));
    for (const Section& s : h.Sections) {
        if (&s == &rsrc)
            continue;
        if (s.VirtualAddress > rsrc.VirtualAddress)
            Shift32(out, s.HeaderOffset + VirtualAddress, memoryDelta);
        if (s.PointerToRawData >= l.ResourcesEnd)
            Shift32(out, s.HeaderOffset + PointerToRawData, fileDelta);
    }
    if (h.PointerToSymbolTable != 0)
        Shift32(out, h.FileHeader + PointerToSymbolTable, fileDelta);
    Shift32(out, h.OptionalHeader + SizeOfImage, memoryDelta);
    if (rsrc.Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA)
        Shift32(out, h.OptionalHeader + SizeOfInitializedData, fileDelta);
    const auto directory = [&](uint32_t index) { return h.DataDirectories + index * kDataDirectorySize; };
    Put32(out, directory(IMAGE_DIRECTORY_ENTRY_RESOURCE) + 4, static_cast<uint32_t>(sectionSize));
    const DataDirectory& relocations = h.Directories[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    if (relocations.Size != 0 && relocations.VirtualAddress > rsrc.VirtualAddress)
        Shift32(out, directory(IMAGE_DIRECTORY_ENTRY_BASERELOC), memoryDelta);
    Put32(out, directory(IMAGE_DIRECTORY_ENTRY_SECURITY), 0);
    Put32(out, directory(IMAGE_DIRECTORY_ENTRY_SECURITY) + 4, 0);
    Put32(out, h.OptionalHeader + CheckSum, ImageChecksum(out, h.OptionalHeader + CheckSum));
}

// The new file: the bytes before the resource section, the section built from resources, then what
// followed it up to the layout's content end, in one buffer that holds them all (the old resources
// give way to the new ones, no larger).
std::vector<uint8_t> Rebuild(std::span<const uint8_t> image, const Headers& h, const Layout& l,
                             const std::vector<Resource>& resources)
{
    const Section& rsrc = l.Resources;
    uint64_t dataSize = 0;
    for (const Resource& r : resources)
        dataSize += r.Data.size();
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(image.size() + dataSize + h.FileAlignment + h.SectionAlignment,
                                                       out.max_size())));
    out.assign(image.begin(), image.begin() + rsrc.PointerToRawData);
    const size_t sectionSize = AppendTree(resources, rsrc.VirtualAddress, out);
    const uint64_t rawSize = AlignUp(sectionSize, h.FileAlignment);
    if (rsrc.PointerToRawData + rawSize + (l.ContentEnd - l.ResourcesEnd) > std::numeric_limits<uint32_t>::max())
        throw ImageError("would be too large for a program");
    out.resize(static_cast<size_t>(rsrc.PointerToRawData + rawSize));
    out.insert(out.end(), image.begin() + static_cast<ptrdiff_t>(l.ResourcesEnd),
               image.begin() + static_cast<ptrdiff_t>(l.ContentEnd));
    UpdateHeaders(out, h, l, sectionSize, rawSize);
    return out;
}

} // namespace

bool IsResource(const Resource& resource, uint16_t type, std::u16string_view name)
{
    const ResourceName& typeName = resource.Path[0];
    const ResourceName& resourceName = resource.Path[1];
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    return !typeName.IsText && typeName.Id == type && resourceName.IsText &&
           std::ranges::equal(resourceName.Text, name, {}, upper, upper);
}

namespace {

// A block of a version resource (VS_VERSIONINFO, StringFileInfo, StringTable, String): wLength,
// wValueLength, wType, the key up to its NUL, then on 32-bit boundaries the value and the child blocks.
// The offsets count from the resource's start, where the boundaries are counted too.
struct VersionBlock {
    std::u16string Key;
    std::span<const uint8_t> Value;
    std::span<const uint8_t> Children;
};

constexpr size_t kVersionBlockHeader = 6;

// The block at the start of bytes, which lies on a 32-bit boundary; a text value counts UTF-16 units.
VersionBlock ReadVersionBlock(std::span<const uint8_t> bytes, bool textValue)
{
    if (bytes.size() < kVersionBlockHeader)
        throw DamagedVersion("a block runs past the one that holds it");
    const size_t length = Get16(bytes, 0);
    if (length < kVersionBlockHeader || length > bytes.size())
        throw DamagedVersion("a block runs past the one that holds it");
    bytes = bytes.first(length);
    VersionBlock block;
    size_t at = kVersionBlockHeader;
    for (;; at += 2) {
        if (at + 2 > bytes.size())
            throw DamagedVersion("a key runs past its block");
        const auto unit = static_cast<char16_t>(Get16(bytes, at));
        if (unit == u'\0')
            break;
        block.Key += unit;
    }
    at = static_cast<size_t>(std::min<uint64_t>(AlignUp(at + 2, 4), bytes.size()));
    // Some resource compilers count a text value in bytes rather than units: the value ends with its
    // block at the latest, as the system's reader has it.
    const size_t valueLength = Get16(bytes, 2) * size_t{textValue ? 2u : 1u};
    const size_t valueEnd = at + std::min(valueLength, bytes.size() - at);
    block.Value = bytes.subspan(at, valueEnd - at);
    block.Children = bytes.subspan(static_cast<size_t>(std::min<uint64_t>(AlignUp(valueEnd, 4), bytes.size())));
    return block;
}

// The blocks one after the other in bytes, each on a 32-bit boundary.
std::vector<VersionBlock> ReadVersionBlocks(std::span<const uint8_t> bytes, bool textValues)
{
    std::vector<VersionBlock> blocks;
    for (size_t at = 0; at < bytes.size();) {
        blocks.push_back(ReadVersionBlock(bytes.subspan(at), textValues));
        at = static_cast<size_t>(std::min<uint64_t>(AlignUp(at + Get16(bytes, at), 4), bytes.size()));
    }
    return blocks;
}

// VS_FIXEDFILEINFO, the value of the top block: its signature, then the file's and the product's
// version, each as two 32-bit halves of two numbers each.
constexpr size_t kFixedFileInfoSize = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr size_t dwFileVersionMS = 8;
constexpr size_t dwProductVersionMS = 16;
// The levels of the blocks: the top one, StringFileInfo and VarFileInfo, their tables, the strings.
constexpr int kStringLevel = 3;

void PadTo4(std::vector<uint8_t>& bytes)
{
    bytes.resize(static_cast<size_t>(AlignUp(bytes.size(), 4)));
}

// Appends to out, on a 32-bit boundary counted from the resource's start, the block at the start of
// bytes with the version set in it: in the top block's fixed part, and in the strings FileVersion and
// ProductVersion of the tables of StringFileInfo (inStrings), which get text. Blocks below the strings
// are copied as they are.
void WriteVersionBlock(std::span<const uint8_t> bytes, int level, bool inStrings, const Version& version,
                       const std::u16string& text, std::vector<uint8_t>& out)
{
    const bool isString = inStrings && level == kStringLevel;
    const VersionBlock block = ReadVersionBlock(bytes, isString);
    const size_t start = out.size();
    out.resize(start + kVersionBlockHeader);
    Put16(out, start + 2, Get16(bytes, 2));
    Put16(out, start + 4, Get16(bytes, 4));
    for (char16_t unit : block.Key + u'\0') {
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    PadTo4(out);
    const size_t value = out.size();
    if (isString && (block.Key == u"FileVersion" || block.Key == u"ProductVersion")) {
        // Counted in units, its NUL too, as resource compilers write a text value.
        Put16(out, start + 2, static_cast<uint32_t>(text.size() + 1));
        for (char16_t unit : text + u'\0') {
            out.push_back(static_cast<uint8_t>(unit));
            out.push_back(static_cast<uint8_t>(unit >> 8));
        }
    } else {
        out.insert(out.end(), block.Value.begin(), block.Value.end());
    }
    if (level == 0) {
        if (block.Value.size() < kFixedFileInfoSize || Get32(block.Value, 0) != kFixedFileInfoSignature)
            throw DamagedVersion("its fixed part is not a VS_FIXEDFILEINFO");
        for (size_t field : {dwFileVersionMS, dwProductVersionMS}) {
            Put32(out, value + field, uint32_t{version[0]} << 16 | version[1]);
            Put32(out, value + field + 4, uint32_t{version[2]} << 16 | version[3]);
        }
    }
    if (level < kStringLevel) {
        for (size_t at = 0; at < block.Children.size();) {
            PadTo4(out);
            const std::span<const uint8_t> child = block.Children.subspan(at);
            const bool strings = inStrings || (level == 0 && ReadVersionBlock(child, false).Key == u"StringFileInfo");
            WriteVersionBlock(child, level + 1, strings, version, text, out);
            at = static_cast<size_t>(AlignUp(at + Get16(child, 0), 4));
        }
    } else if (!block.Children.empty()) {
        PadTo4(out);
        out.insert(out.end(), block.Children.begin(), block.Children.end());
    }
    if (out.size() - start > 0xFFFF)
        throw DamagedVersion("it would grow past the 64 KiB a block can hold");
    Put16(out, start, static_cast<uint32_t>(out.size() - start));
}

} // namespace

const Resource* FindNamedResource(std::span<const Resource> resources, uint16_t type, std::u16string_view name)
{
    for (const Resource& r : resources) {
        if (IsResource(r, type, name))
            return &r;
    }
    return nullptr;
}

std::vector<VersionString> ReadVersionStrings(std::span<const Resource> resources)
{
    const auto version = std::ranges::find_if(resources, [](const Resource& r) {
        return !r.Path[0].IsText && r.Path[0].Id == RT_VERSION;
    });
    if (version == resources.end())
        return {};
    std::vector<VersionString> strings;
    for (const VersionBlock& info : ReadVersionBlocks(ReadVersionBlock(version->Data, false).Children, false)) {
        if (info.Key != u"StringFileInfo")
            continue;
        for (const VersionBlock& table : ReadVersionBlocks(info.Children, false)) {
            for (const VersionBlock& string : ReadVersionBlocks(table.Children, true)) {
                std::u16string value;
                for (size_t at = 0; at + 1 < string.Value.size(); at += 2) {
                    const auto unit = static_cast<char16_t>(Get16(string.Value, at));
                    if (unit == u'\0')
                        break;
                    value += unit;
                }
                strings.push_back({string.Key, std::move(value)});
            }
        }
    }
    return strings;
}

std::string VersionText(const Version& version)
{
    std::string text = std::to_string(version[0]);
    for (size_t i = 1; i < version.size(); ++i) {
        text += '.';
        text += std::to_string(version[i]);
    }
    return text;
}

std::vector<uint8_t> SetVersion(std::span<const uint8_t> versionResource, const Version& version)
{
    const std::string ascii = VersionText(version);
    const std::u16string text(ascii.begin(), ascii.end());
    std::vector<uint8_t> out;
    WriteVersionBlock(versionResource, 0, false, version, text, out);
    // What follows the top block in the resource's data stays.
    const auto end = static_cast<size_t>(AlignUp(Get16(versionResource, 0), 4));
    if (end < versionResource.size()) {
        PadTo4(out);
        out.insert(out.end(), versionResource.begin() + static_cast<ptrdiff_t>(end), versionResource.end());
    }
    return out;
}

std::vector<Resource> ReadResources(std::span<const uint8_t> image)
{
    return ReadTree(image, ReadHeaders(image));
}

std::vector<uint8_t> ReplaceResource(std::span<const uint8_t> image, uint16_t type, std::u16string_view name,
                                     std::span<const uint8_t> data)
{
    return RewriteResources(image, [&](std::vector<Resource>& resources) {
        bool found = false;
        for (Resource& r : resources) {
            if (IsResource(r, type, name)) {
                r.Data = data;
                found = true;
            }
        }
        if (!found)
            throw ImageError("has no resource " + std::string(name.begin(), name.end()));
    });
}

std::vector<uint8_t> RewriteResources(std::span<const uint8_t> image,
                                      const std::function<void(std::vector<Resource>&)>& edit)
{
    const Headers h = ReadHeaders(image);
    std::vector<Resource> resources = ReadTree(image, h);
    edit(resources);
    const Layout layout = CheckRebuildable(image, h);
    return Rebuild(image, h, layout, resources);
}

void CheckSigned(std::span<const uint8_t> image)
{
    const Headers h = ReadHeaders(image);
    const DataDirectory& table = h.Directories[IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (table.Size == 0)
        throw ImageError("has no certificate table: it is unsigned");
    if (uint64_t{table.VirtualAddress} + table.Size != image.size() || table.VirtualAddress < h.HeadersEnd)
        throw ImageError("has a certificate table that is not at the end of the file");
    // WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the signature; entries lie on 8-byte
    // boundaries, so the one entry's length rounded up fills the table.
    const size_t at = table.VirtualAddress;
    const uint32_t length = table.Size >= kCertificateHeaderSize ? Get32(image, at) : 0;
    if (length < kCertificateHeaderSize || length > table.Size || AlignUp(length, kCertificateAlignment) != table.Size)
        throw ImageError("has a certificate table that does not hold one certificate entry");
    if (Get16(image, at + 4) != WIN_CERT_REVISION_2_0 || Get16(image, at + 6) != WIN_CERT_TYPE_PKCS_SIGNED_DATA)
        throw ImageError("has a certificate that is not an Authenticode signature (revision 2.0, PKCS#7 signed data)");
}

} // namespace pe
