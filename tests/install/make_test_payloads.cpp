// Writes the payloads of the installation tests into the folder named by the argument.

#include "TestPayloads.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Groups tokens under their flag bytes: a set bit marks a coded token.
class TokenWriter {
public:
    void Literal(uint8_t byte) { Token(false, {byte}); }
    void Coded(std::initializer_list<uint8_t> bytes) { Token(true, bytes); }

    std::vector<uint8_t> Payload(int32_t unpackedSize) const
    {
        std::vector<uint8_t> out(16 + stream_.size(), 0);
        auto put = [&](size_t at, int32_t value) {
            for (int i = 0; i < 4; ++i)
                out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        };
        put(4, static_cast<int32_t>(stream_.size()));
        put(8, unpackedSize);
        std::copy(stream_.begin(), stream_.end(), out.begin() + 16);
        return out;
    }

private:
    void Token(bool coded, std::initializer_list<uint8_t> bytes)
    {
        if (inGroup_ == 8) {
            flagAt_ = stream_.size();
            stream_.push_back(0);
            inGroup_ = 0;
        }
        if (coded)
            stream_[flagAt_] = static_cast<uint8_t>(stream_[flagAt_] | (0x80 >> inGroup_));
        ++inGroup_;
        for (uint8_t byte : bytes)
            stream_.push_back(byte);
    }

    std::vector<uint8_t> stream_;
    size_t flagAt_ = 0;
    int inGroup_ = 8;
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
    good.Coded({0xC0, 26 - 1, 24 - 3});  // long match: distance 26, length 24
    good.Literal('!');
    good.Literal('\n');

    TokenWriter broken;
    broken.Literal('x');
    for (int i = 0; i < BrokenTokens; ++i)
        broken.Coded({0xC0, 0x00, 0xFF});  // long match: distance 1, length 4096

    bool ok = Save(dir + "/good.bin", good.Payload(static_cast<int32_t>(GoodContent.size()))) &&
              Save(dir + "/broken.bin", broken.Payload(BrokenDeclaredSize));
    return ok ? 0 : 1;
}
