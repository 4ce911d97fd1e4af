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

// The payload marked as summed, carrying sum.
std::vector<uint8_t> Summed(std::vector<uint8_t> payload, uint32_t sum)
{
    std::memcpy(&payload[payload::kMarkerOffset], payload::kSummedMarker, payload::kMarkerSize);
    payload::PutInt32(&payload[payload::kSumOffset], static_cast<int32_t>(sum));
    return payload;
}

// A resource's file: its name in lower case.
std::string FileName(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + ".bin";
}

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

    // Every payload that is to install carries its sum, as every payload qxpack makes does.
    const auto content = reinterpret_cast<const uint8_t*>(GoodContent.data());
    const std::vector<uint8_t> plain = good.Payload(static_cast<int32_t>(GoodContent.size()));
    const std::vector<uint8_t> summed = Summed(plain, Crc32({content, GoodContent.size()}));
    // BROKEN's decode fails before its sum is compared: any sum does.
    bool ok = Save(dir + "/good.bin", summed) && Save(dir + "/broken.bin", Summed(broken.Payload(BrokenDeclaredSize), 0));

    // GOOD's packed stream: three full groups of literals (a flag byte and 8 literals each), then the
    // flag byte at 27 of literal 24, literal 25, the long match (e f h at 30, 31, 32), '!' and '\n'.
    auto flipped = [](std::vector<uint8_t> bytes, size_t at, uint8_t bit) {
        bytes[at] ^= bit;
        return bytes;
    };
    constexpr size_t stream = payload::kHeaderSize;
    constexpr size_t literal4 = stream + 5;
    std::vector<uint8_t> unsummed = plain;
    std::memcpy(&unsummed[payload::kMarkerOffset], payload::kPlainMarker, payload::kMarkerSize);
    payload::PutInt32(&unsummed[payload::kReservedOffset], static_cast<int32_t>(0xDEADBEEF));
    const std::vector<std::vector<uint8_t>> sumCases = {
        summed,
        flipped(summed, literal4, 0x01),
        flipped(summed, stream + 31, 0x01),  // f: distance 26 becomes 25
        flipped(summed, stream + 27, 0x08),  // the flag bit of the last token, the literal '\n'
        flipped(summed, payload::kSumOffset, 0x01),
        unsummed,
    };
    static_assert(std::size(SumCases) == 6);
    for (size_t i = 0; i < sumCases.size(); ++i)
        ok = ok && Save(dir + "/" + FileName(SumCases[i].name), sumCases[i]);

    // Damage at the header's start, which would make the payload claim no sum.
    std::vector<uint8_t> plainZeros = summed;
    std::fill_n(plainZeros.begin(), payload::kHeaderSize, 0);
    std::memcpy(&plainZeros[payload::kMarkerOffset], payload::kPlainMarker, payload::kMarkerSize);
    const std::vector<uint8_t> flippedMark = flipped(summed, payload::kMarkerOffset, 0x01);
    const std::vector<std::vector<uint8_t>> markCases = {
        std::vector<uint8_t>(summed.size(), 0),
        plainZeros,
        flippedMark,
        flipped(flippedMark, literal4, 0x01),
    };
    static_assert(std::size(MarkCases) == 4);
    for (size_t i = 0; i < markCases.size(); ++i)
        ok = ok && Save(dir + "/" + FileName(MarkCases[i]), markCases[i]);
    return ok ? 0 : 1;
}
