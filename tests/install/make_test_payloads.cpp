// Writes the payloads of the installation tests into the folder named by the argument.

#include "PayloadCheck.h"
#include "PayloadFormat.h"
#include "TestPayloads.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Groups tokens under their flag bytes.
class TokenWriter {
public:
    void Literal(uint8_t byte) { Token(false, {byte}); }
    void Coded(std::initializer_list<uint8_t> bytes) { Token(true, bytes); }

    std::vector<uint8_t> Payload(int32_t unpackedSize) const
    {
        std::vector<uint8_t> out(payload::kHeaderSize + stream_.size(), 0);
        payload::PutInt32(&out[payload::kPackedSizeOffset], static_cast<int32_t>(stream_.size()));
        payload::PutInt32(&out[payload::kUnpackedSizeOffset], unpackedSize);
        std::copy(stream_.begin(), stream_.end(), out.begin() + payload::kHeaderSize);
        return out;
    }

private:
    void Token(bool coded, std::initializer_list<uint8_t> bytes)
    {
        groups_.BeginToken(stream_, coded);
        stream_.insert(stream_.end(), bytes);
    }

    std::vector<uint8_t> stream_;
    payload::FlagGroups groups_;
};

bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_payloads DIR\n");
        return 2;
    }
    std::string dir = argv[1];

    // The second half of GoodContent repeats the first (26 bytes back, 25 long) up to its last two bytes.
    TokenWriter good;
    for (size_t i = 0; i < 26; ++i)
        good.Literal(static_cast<uint8_t>(GoodContent[i]));
    good.Coded({payload::kLongTag, 26 - 1, 24 - payload::kLongMinLength}); // long match: distance 26, length 24
    good.Literal('!');
    good.Literal('\n');

    TokenWriter broken;
    broken.Literal('x');
    for (int i = 0; i < BrokenTokens; ++i)
        broken.Coded({payload::kLongTag, 0x00, payload::kLongCode4096}); // long match: distance 1, length 4096

    bool ok = Save(dir + "/good.bin", good.Payload(static_cast<int32_t>(GoodContent.size()))) &&
              Save(dir + "/broken.bin", broken.Payload(BrokenDeclaredSize));

    // GOOD's packed stream: three full groups of literals (a flag byte and 8 literals each), then the
    // flag byte at 27 of literal 24, literal 25, the long match (e f h at 30, 31, 32), '!' and '\n'.
    const std::vector<uint8_t> plain = good.Payload(static_cast<int32_t>(GoodContent.size()));
    std::vector<uint8_t> summed = plain;
    std::memcpy(&summed[payload::kMarkerOffset], payload::kSummedMarker, payload::kMarkerSize);
    const auto content = reinterpret_cast<const uint8_t*>(GoodContent.data());
    payload::PutInt32(&summed[payload::kSumOffset], static_cast<int32_t>(Crc32({content, GoodContent.size()})));
    auto flipped = [&](size_t at, uint8_t bit) {
        std::vector<uint8_t> bytes = summed;
        bytes[at] ^= bit;
        return bytes;
    };
    constexpr size_t stream = payload::kHeaderSize;
    std::vector<uint8_t> unsummed = plain;
    std::memcpy(&unsummed[payload::kMarkerOffset], payload::kPlainMarker, payload::kMarkerSize);
    payload::PutInt32(&unsummed[payload::kReservedOffset], static_cast<int32_t>(0xDEADBEEF));
    const std::vector<std::vector<uint8_t>> cases = {
        summed,
        flipped(stream + 5, 0x01),   // literal 4
        flipped(stream + 31, 0x01),  // f: distance 26 becomes 25
        flipped(stream + 27, 0x08),  // the flag bit of the last token, the literal '\n'
        flipped(payload::kSumOffset, 0x01),
        unsummed,
    };
    static_assert(std::size(SumCases) == 6);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string file = SumCases[i].name;
        for (char& c : file)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ok = ok && Save(dir + "/" + file + ".bin", cases[i]);
    }
    return ok ? 0 : 1;
}
