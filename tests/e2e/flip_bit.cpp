// Copies a file with one bit flipped, as a download or a disk might damage it.
// Usage: flip_bit IN OUT OFFSET MASK

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: flip_bit IN OUT OFFSET MASK\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const unsigned long offset = std::strtoul(argv[3], nullptr, 0);
    if (!in || offset >= bytes.size()) {
        std::fprintf(stderr, "flip_bit: cannot read byte %lu of %s\n", offset, argv[1]);
        return 1;
    }
    bytes[offset] = static_cast<char>(bytes[offset] ^ std::strtoul(argv[4], nullptr, 0));
    std::ofstream out(argv[2], std::ios::binary);
    out << bytes;
    return out ? 0 : 1;
}
