#include "DecodePayload.h"
#include "PayloadBuilder.h"
#include "ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <string>

namespace {

constexpr int32_t kBlock = 0x100000;

// A destination that records every write and stores at most `capacity` bytes, like a full disk.
class RecordingStream : public TStream {
public:
    explicit RecordingStream(size_t capacity = std::numeric_limits<size_t>::max())
        : capacity_(capacity)
    {
    }

    int32_t Read(void*, int32_t) override { return 0; }

    int32_t Write(const void* buffer, int32_t count) override
    {
        writes.push_back(count);
        const size_t taken = std::min(static_cast<size_t>(count), capacity_ - bytes.size());
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + taken);
        return static_cast<int32_t>(taken);
    }

    std::vector<uint8_t> bytes;
    std::vector<int32_t> writes;

private:
    size_t capacity_;
};

// Table rows print as their names in test failures.
template <typename Row>
    requires requires(Row row) { row.name; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

void Decode(const std::vector<uint8_t>& payload, RecordingStream& destination)
{
    TCustomMemoryStream source(payload.data(), static_cast<int32_t>(payload.size()));
    DecodePayload(source, destination);
}

// Distinct-looking bytes, so a copy from the wrong place shows.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed = 1)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((i + seed) * 37 + (i >> 8) * 11);
    return bytes;
}

// History bytes written as literal runs (and single literals for the remainder).
void AppendLiterals(PayloadBuilder& builder, std::vector<uint8_t>& expected, const std::vector<uint8_t>& bytes)
{
    size_t i = 0;
    for (; i + 40 <= bytes.size(); i += 40)
        builder.Run(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(i), bytes.begin() + static_cast<ptrdiff_t>(i) + 40));
    for (; i < bytes.size(); ++i)
        builder.Literal(bytes[i]);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
}

// ---- Every token form at the edges of its codes ----

struct MatchCase {
    std::string name;
    std::vector<uint8_t> code;
    int32_t distance;
    int32_t length;
};

class MatchCodes : public testing::TestWithParam<MatchCase> {};

// History of exactly `distance` bytes, so each match also reads from the very first byte produced.
// The expectation is made by copying forward byte by byte, which is what overlapping matches need.
TEST_P(MatchCodes, CopyTheirDistanceAndLength)
{
    const MatchCase& c = GetParam();
    PayloadBuilder builder;
    std::vector<uint8_t> expected;
    AppendLiterals(builder, expected, Bytes(static_cast<size_t>(c.distance)));
    builder.Coded(c.code, c.length);
    for (int32_t i = 0; i < c.length; ++i)
        expected.push_back(expected[expected.size() - static_cast<size_t>(c.distance)]);

    RecordingStream out;
    Decode(builder.Payload(), out);
    EXPECT_EQ(out.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, MatchCodes,
    testing::Values(MatchCase{"Short00", {0x00}, 1, 2}, MatchCase{"Short7E", {0x7E}, 32, 4},
                    MatchCase{"ShortDistance2Overlap", {0x06}, 2, 4}, MatchCase{"Medium8000", {0x80, 0x00}, 1, 3},
                    MatchCase{"MediumBFFF", {0xBF, 0xFF}, 1024, 18}, MatchCase{"LongC00000", {0xC0, 0x00, 0x00}, 1, 3},
                    MatchCase{"LongFFFFFC", {0xFF, 0xFF, 0xFC}, 16384, 255},
                    MatchCase{"LongFFFFFD", {0xFF, 0xFF, 0xFD}, 16384, 256},
                    MatchCase{"LongFFFFFE", {0xFF, 0xFF, 0xFE}, 16384, 1024},
                    MatchCase{"LongFFFFFF", {0xFF, 0xFF, 0xFF}, 16384, 4096},
                    MatchCase{"LongDistance1Repeats4096", {0xC0, 0x00, 0xFF}, 1, 4096},
                    MatchCase{"LongDistance2Alternates", {0xC0, 0x01, 0xFE}, 2, 1024},
                    MatchCase{"MediumDistance9Overlap", {0x80, 0x8F}, 9, 18},
                    MatchCase{"LongDistance17Overlap", {0xC0, 0x10, 0xFD}, 17, 256}),
    [](const testing::TestParamInfo<MatchCase>& row) { return row.param.name; });

TEST(Decoder, LiteralRunsOfNineAndForty)
{
    const std::vector<uint8_t> nine = Bytes(9, 5);
    const std::vector<uint8_t> forty = Bytes(40, 9);
    std::vector<uint8_t> codeNine = {0x03};
    codeNine.insert(codeNine.end(), nine.begin(), nine.end());
    std::vector<uint8_t> codeForty = {0x7F};
    codeForty.insert(codeForty.end(), forty.begin(), forty.end());
    PayloadBuilder builder;
    builder.Coded(codeNine, 9).Coded(codeForty, 40);

    RecordingStream out;
    Decode(builder.Payload(), out);
    std::vector<uint8_t> expected = nine;
    expected.insert(expected.end(), forty.begin(), forty.end());
    EXPECT_EQ(out.bytes, expected);
}

// ---- Where decoding stops ----

struct EndCase {
    std::string name;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> expected;
};

std::vector<EndCase> EndCases()
{
    std::vector<EndCase> cases;
    {
        // A last group of exactly eight tokens: the flag byte after it comes from the spare room.
        PayloadBuilder b;
        const std::vector<uint8_t> eight = Bytes(8);
        for (uint8_t byte : eight)
            b.Literal(byte);
        cases.push_back({"EightTokensThenNothing", b.Payload(), eight});
    }
    {
        // The last token is produced whole even past the unpacked size.
        PayloadBuilder b;
        b.Literal('x').Match(1, 4096);
        cases.push_back({"LastTokenOverrunsTo4097", b.Payload(10), std::vector<uint8_t>(4097, 'x')});
    }
    {
        // Bits of the last flag byte behind the final token are ignored.
        PayloadBuilder b;
        b.Literal('a').Literal('b');
        std::vector<uint8_t> payload = b.Payload();
        payload[16] = 0x3F;
        cases.push_back({"UnusedFlagBitsIgnored", payload, {'a', 'b'}});
    }
    cases.push_back({"UnpackedZeroPackedZero", PayloadBuilder::Header(0, 0), {}});
    {
        PayloadBuilder b;
        b.Literal('a');
        cases.push_back({"UnpackedZeroWithTokens", b.Payload(0), {}});
        cases.push_back({"UnpackedNegative", b.Payload(-5), {}});
    }
    return cases;
}

class DecodeEnds : public testing::TestWithParam<EndCase> {};

TEST_P(DecodeEnds, WritesExactlyTheProducedBytes)
{
    RecordingStream out;
    Decode(GetParam().payload, out);
    EXPECT_EQ(out.bytes, GetParam().expected);
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(out.writes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecodeEnds, testing::ValuesIn(EndCases()),
                         [](const testing::TestParamInfo<EndCase>& row) { return row.param.name; });

// ---- Output larger than the window ----

// A mix of every token form; match distances reach up to the greatest one, so after each flush some
// matches read bytes that were moved down in the window.
PayloadBuilder RandomPayload(int64_t target, uint32_t seed)
{
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    PayloadBuilder builder;
    for (int i = 0; i < 64; ++i)
        builder.Literal(static_cast<uint8_t>(random()));
    while (builder.Produced() < target) {
        const auto history = static_cast<int32_t>(std::min<int64_t>(builder.Produced(), 0x4000));
        switch (below(6)) {
        case 0:
            builder.Literal(static_cast<uint8_t>(random()));
            break;
        case 1: {
            std::vector<uint8_t> run(static_cast<size_t>(9 + below(32)));
            for (uint8_t& byte : run)
                byte = static_cast<uint8_t>(random());
            builder.Run(run);
            break;
        }
        case 2:
            builder.Match(1 + below(std::min(history, 32)), 2 + below(3));
            break;
        case 3:
            builder.Match(1 + below(std::min(history, 1024)), 3 + below(16));
            break;
        default: {
            static constexpr int32_t kLongLengths[] = {3, 100, 256, 1024, 4096, 4096};
            builder.Match(1 + below(history), kLongLengths[below(6)]);
            break;
        }
        }
    }
    return builder;
}

TEST(Decoder, LargeOutputMatchesUnlimitedReference)
{
    const std::vector<uint8_t> payload = RandomPayload(5 * kBlock + 12345, 7).Payload();
    RecordingStream out;
    Decode(payload, out);
    EXPECT_EQ(out.bytes, ReferenceDecode(payload));
    ASSERT_FALSE(out.writes.empty());
    for (size_t i = 0; i + 1 < out.writes.size(); ++i)
        EXPECT_EQ(out.writes[i], kBlock) << "write " << i;
}

TEST(Decoder, ExactlyTwoMebibytesGoOutAsTwoBlocks)
{
    PayloadBuilder builder;
    std::vector<uint8_t> expected;
    AppendLiterals(builder, expected, Bytes(4000));
    while (builder.Produced() + 4096 <= 2 * kBlock)
        builder.Match(4000, 4096);
    while (builder.Produced() + 255 <= 2 * kBlock)
        builder.Match(3999, 255);
    builder.Match(1, static_cast<int32_t>(2 * kBlock - builder.Produced()));
    ASSERT_EQ(builder.Produced(), 2 * kBlock);

    RecordingStream out;
    Decode(builder.Payload(), out);
    EXPECT_EQ(out.writes, (std::vector<int32_t>{kBlock, kBlock}));
    EXPECT_EQ(out.bytes, ReferenceDecode(builder.Payload()));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Literal runs only, as an incompressible file packs: a packed stream of more than a large page, whose
// buffer is mapped on large pages where the system has them.
PayloadBuilder LargePackedStream(std::vector<uint8_t>* expected = nullptr)
{
    PayloadBuilder builder;
    std::vector<uint8_t> bytes;
    AppendLiterals(builder, expected ? *expected : bytes, Bytes(0x280000 + 7));
    return builder;
}

TEST(Decoder, PackedStreamLargerThanALargePage)
{
    std::vector<uint8_t> expected;
    const std::vector<uint8_t> payload = LargePackedStream(&expected).Payload();
    RecordingStream out;
    Decode(payload, out);
    EXPECT_EQ(out.bytes, expected);
}

// The payload the updater carries is well under the flush size: one write of the whole file.
TEST(Decoder, CarriedPayloadGivesItsSourceInOneWrite)
{
    const std::vector<uint8_t> payload = ReadFile(QX_RESOURCES_DIR "/SCR2.bin");
    const std::vector<uint8_t> source = ReadFile(QX_RESOURCES_DIR "/qx_scr2.mbl");
    ASSERT_FALSE(payload.empty());
    RecordingStream out;
    Decode(payload, out);
    EXPECT_EQ(out.bytes, source);
    EXPECT_EQ(out.writes.size(), 1u);
}

// ---- Failures ----

struct BadCase {
    std::string name;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> Stream(std::vector<uint8_t> header, std::initializer_list<uint8_t> stream)
{
    header.insert(header.end(), stream);
    return header;
}

// A long stretch of valid tokens, so that the stream ends where the decoder is well into its window
// and far from the declared end of the output.
PayloadBuilder LongPrefix()
{
    return RandomPayload(0x30000, 3);
}

int32_t FarBeyond(const PayloadBuilder& builder)
{
    return static_cast<int32_t>(builder.Produced()) + 0x10000;
}

std::vector<uint8_t> WithoutLastByte(const PayloadBuilder& builder)
{
    std::vector<uint8_t> payload = builder.Payload(FarBeyond(builder));
    payload.pop_back();
    const std::vector<uint8_t> header =
        PayloadBuilder::Header(static_cast<int32_t>(builder.Stream().size()) - 1, FarBeyond(builder));
    std::copy(header.begin(), header.end(), payload.begin());
    return payload;
}

std::vector<BadCase> MalformedCases()
{
    using B = PayloadBuilder;
    return {
        {"RunsOutAfterLongOutput", LongPrefix().Payload(FarBeyond(LongPrefix()))},
        {"LongMatchCutAfterLongOutput", WithoutLastByte(LongPrefix().Match(100, 4096))},
        {"LiteralRunCutAfterLongOutput", WithoutLastByte(LongPrefix().Run(Bytes(40)))},
        {"NegativePackedSize", Stream(B::Header(-1, 4), {0x00, 'a', 'b', 'c', 'd'})},
        {"FirstTokenIsMatch", B().Match(1, 2).Payload()},
        {"MatchOneBeforeStart", B().Literal('a').Literal('b').Match(3, 3).Payload()},
        {"LongMatchBeforeStart", B().Literal('a').Match(16384, 4096).Payload()},
        {"RunsOutOfLiterals", B().Literal('a').Payload(2)},
        {"RunsOutAfterEightTokens", B().Literal(1).Literal(2).Literal(3).Literal(4).Literal(5).Literal(6).Literal(7).Literal(8).Payload(9)},
        {"PackedZeroUnpackedOne", B::Header(0, 1)},
        {"CodeByteMissing", Stream(B::Header(1, 1), {0x80})},
        {"MediumSecondByteMissing", Stream(B::Header(3, 4), {0x40, 'a', 0x80})},
        {"LongThirdByteMissing", Stream(B::Header(4, 4), {0x40, 'a', 0xC0, 0x00})},
        {"RunShortOfBytes", Stream(B::Header(10, 9), {0x80, 0x03, 1, 2, 3, 4, 5, 6, 7, 8})},
        // The bytes behind the packed stream are there in the source, but are not part of the payload.
        {"BytesBehindPackedStreamNotUsed", Stream(B::Header(2, 3), {0x00, 'a', 'b', 'c'})},
    };
}

class Refused : public testing::TestWithParam<BadCase> {};

TEST_P(Refused, WithPayloadErrorAndNothingWritten)
{
    RecordingStream out;
    try {
        Decode(GetParam().payload, out);
        FAIL() << "decoded a malformed payload";
    } catch (const EPayloadError& e) {
        EXPECT_EQ(e.Message, "パッチデータが壊れています");
    }
    EXPECT_TRUE(out.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Decoder, Refused, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<BadCase>& row) { return row.param.name; });

// At the end of a large packed stream, as at the end of a small one; the output has gone past the
// first flush by then.
TEST(Decoder, LargePackedStreamRunningOutIsRefused)
{
    for (const std::vector<uint8_t>& payload : {LargePackedStream().Payload(FarBeyond(LargePackedStream())),
                                                WithoutLastByte(LargePackedStream().Run(Bytes(40)))}) {
        RecordingStream out;
        EXPECT_THROW(Decode(payload, out), EPayloadError);
    }
}

class Truncated : public testing::TestWithParam<BadCase> {};

TEST_P(Truncated, FailsToReadBeforeWriting)
{
    RecordingStream out;
    EXPECT_THROW(Decode(GetParam().payload, out), EReadError);
    EXPECT_TRUE(out.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Decoder, Truncated,
                         testing::Values(BadCase{"Empty", {}}, BadCase{"FifteenBytes", std::vector<uint8_t>(15, 0)},
                                         BadCase{"PackedBytesShort", Stream(PayloadBuilder::Header(5, 1), {0, 'a', 'b', 'c'})}),
                         [](const testing::TestParamInfo<BadCase>& row) { return row.param.name; });

// The input buffer is allocated before the packed bytes are read: for the greatest packed size either
// the allocation or the read fails, and nothing crashes.
TEST(Decoder, HugePackedSizeFailsCleanly)
{
    RecordingStream out;
    try {
        Decode(PayloadBuilder::Header(std::numeric_limits<int32_t>::max(), 1), out);
        FAIL() << "decoded a payload without its packed bytes";
    } catch (const EReadError&) {
    } catch (const std::bad_alloc&) {
    }
    EXPECT_TRUE(out.writes.empty());
}

TEST(Decoder, FullDestinationKeepsEarlierBlocksAndRaisesWriteError)
{
    const std::vector<uint8_t> payload = RandomPayload(3 * kBlock, 11).Payload();
    const size_t capacity = kBlock + 100;
    RecordingStream out(capacity);
    EXPECT_THROW(Decode(payload, out), EWriteError);
    const std::vector<uint8_t> full = ReferenceDecode(payload);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(capacity)));
    EXPECT_EQ(out.writes, (std::vector<int32_t>{kBlock, kBlock}));
}

} // namespace
