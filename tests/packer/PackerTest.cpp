#include "Packer.h"
#include "PayloadCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 16;

Bytes Decode(const Bytes& payload)
{
    TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
    TMemoryStream destination;
    DecodeSummedPayload(source, destination);
    return destination.Bytes();
}

int32_t Int32At(const Bytes& bytes, size_t offset)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t{bytes[offset + i]} << (8 * i);
    return static_cast<int32_t>(v);
}

Bytes Random(size_t count, uint32_t seed, int alphabet = 256)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random() % static_cast<uint32_t>(alphabet));
    return bytes;
}

Bytes Repeat(const std::string& pattern, size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
    return bytes;
}

// Sentences from a small vocabulary of made-up words: matches of every length and distance.
Bytes Text(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int w = 0; w < 300; ++w) {
        std::string word;
        for (uint32_t k = 0; k < 2 + random() % 8; ++k)
            word += static_cast<char>('a' + random() % 26);
        words.push_back(word);
    }
    Bytes bytes;
    while (bytes.size() < count) {
        // Lower indices more often, as in real text.
        size_t pick = random() % words.size();
        pick = pick * pick / words.size();
        bytes.insert(bytes.end(), words[pick].begin(), words[pick].end());
        bytes.push_back(random() % 12 == 0 ? '\n' : ' ');
    }
    bytes.resize(count);
    return bytes;
}

// Each record: a random-length start of one fixed block, a random byte, then the whole block.
Bytes Records(int count, size_t blockSize)
{
    std::mt19937 random(11);
    const Bytes block = Random(blockSize, 12);
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(random() % blockSize));
        bytes.push_back(static_cast<uint8_t>(random()));
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct RoundTripCase {
    const char* name;
    std::function<Bytes()> make;
};

void PrintTo(const RoundTripCase& row, std::ostream* os)
{
    *os << row.name;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Both levels give a well-formed payload that decodes to the input, and Best is never larger.
TEST_P(RoundTrip, DecodesToInputAndBestIsNoLarger)
{
    const Bytes input = GetParam().make();
    size_t sizes[2];
    for (PackLevel level : {PackLevel::Fast, PackLevel::Best}) {
        SCOPED_TRACE(level == PackLevel::Best ? "Best" : "Fast");
        const Bytes payload = PackPayload(input, level);
        ASSERT_GE(payload.size(), kHeaderSize);
        EXPECT_EQ(0, std::memcmp(payload.data(), "QXP2", 4));
        EXPECT_EQ(Int32At(payload, 4), static_cast<int32_t>(payload.size() - kHeaderSize));
        EXPECT_EQ(Int32At(payload, 8), static_cast<int32_t>(input.size()));
        // Decode, as the updater does, takes only a payload that claims its sum and checks the sum in
        // the reserved field against the bytes it unpacks.
        // The decoder refuses streams that need bytes behind the packed ones and matches that reach
        // before the start, and writes every byte of a last token that overshoots.
        const Bytes output = Decode(payload);
        ASSERT_EQ(output.size(), input.size());
        EXPECT_TRUE(output == input) << "first difference at "
                                     << std::mismatch(output.begin(), output.end(), input.begin()).first -
                                            output.begin();
        sizes[level == PackLevel::Best] = payload.size();
    }
    EXPECT_LE(sizes[1], sizes[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RoundTrip,
    testing::Values(
        RoundTripCase{"Empty", [] { return Bytes{}; }},
        RoundTripCase{"OneByte", [] { return Bytes{0x5C}; }},
        RoundTripCase{"TwoEqualBytes", [] { return Bytes{7, 7}; }},
        RoundTripCase{"EightLiterals", [] { return Repeat("ABCDEFGH", 8); }},
        RoundTripCase{"SixteenLiterals", [] { return Random(16, 3); }},
        RoundTripCase{"SeventeenLiterals", [] { return Random(17, 3); }},
        // A literal and seven matches, then a full second group: 8 and 16 tokens.
        RoundTripCase{"EightTokens", [] { return Concat({Bytes{1}, Repeat("\x01", 7 * 4096)}); }},
        RoundTripCase{"SixteenTokens", [] { return Concat({Bytes{1}, Repeat("\x01", 15 * 4096)}); }},
        RoundTripCase{"LongRunOfOneByte", [] { return Repeat("z", 300000); }},
        RoundTripCase{"RunsBetweenText", [] { return Concat({Text(5000, 1), Bytes(70000, 0), Text(5000, 2),
                                                             Repeat("\xFF", 5000), Text(300, 1)}); }},
        RoundTripCase{"PeriodTwo", [] { return Repeat("ab", 10001); }},
        RoundTripCase{"PeriodSeven", [] { return Repeat("Quenval", 50000); }},
        // Over a block of the optimal parse: what the lengths cannot fill exactly is paid once.
        RoundTripCase{"PeriodThreeOverBlocks", [] { return Repeat("abc", 1200000); }},
        // Records of 5000 bytes whose nearest 256-byte match is a shorter copy of their start.
        RoundTripCase{"RepeatedRecords", [] { return Records(30, 5000); }},
        RoundTripCase{"PeriodNearWindow", [] { return Concat({Random(16383, 5), Random(16383, 5), Random(40000, 5)}); }},
        RoundTripCase{"PeriodBeyondWindow", [] { return Concat({Random(16385, 6), Random(16385, 6)}); }},
        RoundTripCase{"SmallAlphabet", [] { return Random(20000, 7, 3); }},
        RoundTripCase{"Text", [] { return Text(200000, 8); }},
        RoundTripCase{"Incompressible", [] { return Random(100000, 9); }},
        // Over 2 MiB: the decoder flushes, and matches reach back across the flushed block, and the
        // packer's 1 MiB blocks end in the middle of matches.
        RoundTripCase{"BeyondFlush", [] { return Concat({Text(0x1FF000, 10), Repeat("x", 0x3000), Text(0x100000, 10)}); }}),
    [](const testing::TestParamInfo<RoundTripCase>& row) { return std::string(row.param.name); });

// The fewest bits that encode data, trying every distance, length and token form; ceil(bits / 8) is
// the fewest packed bytes, flag bytes included.
size_t FewestPackedBytes(const Bytes& data)
{
    const size_t n = data.size();
    std::vector<size_t> bits(n + 1, 0);
    for (size_t i = n; i-- > 0;) {
        size_t best = 9 + bits[i + 1];
        for (size_t run = 9; run <= 40 && i + run <= n; ++run)
            best = std::min(best, 9 + 8 * run + bits[i + run]);
        for (size_t d = 1; d <= std::min<size_t>(i, 16384); ++d) {
            for (size_t len = 1; i + len <= n && data[i + len - 1] == data[i + len - 1 - d]; ++len) {
                size_t cost = SIZE_MAX;
                if (d <= 32 && len >= 2 && len <= 4)
                    cost = 9;
                else if (d <= 1024 && len >= 3 && len <= 18)
                    cost = 17;
                else if (len >= 3 && (len <= 256 || len == 1024 || len == 4096))
                    cost = 25;
                if (cost != SIZE_MAX)
                    best = std::min(best, cost + bits[i + len]);
            }
        }
        bits[i] = best;
    }
    return (bits[0] + 7) / 8;
}

size_t PackedBytes(const Bytes& input)
{
    return PackPayload(input, PackLevel::Best).size() - kHeaderSize;
}

TEST(BestLevel, ReachesTheOptimumOfExhaustiveSearch)
{
    struct Row {
        size_t size;
        int alphabet;
    };
    for (Row row : {Row{40, 2}, Row{120, 2}, Row{300, 2}, Row{300, 3}, Row{400, 4}, Row{200, 16}, Row{150, 256}}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Bytes input = Random(row.size, seed, row.alphabet);
            EXPECT_EQ(PackedBytes(input), FewestPackedBytes(input))
                << row.size << " bytes of " << row.alphabet << " values, seed " << seed;
        }
    }
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Bytes input = Text(3000, seed);
        EXPECT_EQ(PackedBytes(input), FewestPackedBytes(input)) << "text, seed " << seed;
    }
    // Repeats in the middle of noise, at distances around the form limits.
    for (size_t distance : {31, 32, 33, 1023, 1024, 1025}) {
        Bytes noise = Random(distance + 40, static_cast<uint32_t>(distance));
        Bytes input = Concat({noise, Bytes(noise.begin(), noise.begin() + 20), Random(10, 1)});
        EXPECT_EQ(PackedBytes(input), FewestPackedBytes(input)) << "distance " << distance;
    }
}

TEST(BestLevel, KnownOptimaOfLongRepeats)
{
    struct Row {
        const char* name;
        Bytes input;
        size_t packedBytes;
    };
    const Row rows[] = {
        // Flag byte, literal, one long match of 4096 (or 1024).
        {"4097 equal bytes", Repeat("q", 4097), 1 + 1 + 3},
        {"1025 equal bytes", Repeat("q", 1025), 1 + 1 + 3},
        {"8193 equal bytes", Repeat("q", 8193), 1 + 1 + 3 + 3},
        // Eight tokens fill one group: no flag byte follows the last token.
        {"8 distinct bytes", Repeat("ABCDEFGH", 8), 1 + 8},
        {"a literal and 7 long matches", Concat({Bytes{1}, Repeat("\x01", 7 * 4096)}), 1 + 1 + 7 * 3},
        // Ten distinct bytes: a run (9 + 80 bits) beats ten literals (90 bits).
        {"10 distinct bytes", Repeat("ABCDEFGHIJ", 10), 1 + 1 + 10},
        // A literal and a short match at distance 1 of 2..4 bytes, or a long one of 256.
        {"3 equal bytes", Repeat("q", 3), 1 + 1 + 1},
        {"257 equal bytes", Repeat("q", 257), 1 + 1 + 3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PackedBytes(row.input), row.packedBytes) << row.name;
}

// The sum is the CRC-32 of zlib and PNG, whose check value is that of "123456789".
TEST(PackedSum, IsTheCrc32OfTheInput)
{
    const std::string digits = "123456789";
    const Bytes payload = PackPayload(Bytes(digits.begin(), digits.end()), PackLevel::Best);
    EXPECT_EQ(static_cast<uint32_t>(Int32At(payload, 12)), 0xCBF43926u);
}

TEST(PackedSample, DecodesToTheSampleFile)
{
    auto read = [](const char* name) {
        std::ifstream file(std::string(QX_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
        EXPECT_TRUE(file) << name;
        return Bytes(std::istreambuf_iterator<char>(file), {});
    };
    const Bytes payload = read("SCR2.bin");
    const Bytes original = read("qx_scr2.mbl");
    ASSERT_FALSE(original.empty());
    EXPECT_TRUE(Decode(payload) == original);
}

} // namespace
