#include "Packer.h"

#include "Exceptions.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 16;

// Token limits of the format.
constexpr size_t kShortMaxDistance = 32;
constexpr size_t kShortMinLength = 2;
constexpr size_t kShortMaxLength = 4;
constexpr size_t kMediumMaxDistance = 1024;
constexpr size_t kMediumMaxLength = 18;
constexpr size_t kMaxDistance = 16384;
constexpr size_t kMinLength = 3; // medium and long matches
constexpr size_t kLongMaxLength = 256;
constexpr size_t kLongLength1024 = 1024;
constexpr size_t kLongLength4096 = 4096;
constexpr size_t kRunMinLength = 9;
constexpr size_t kRunMaxLength = 40;

// Cost in bits of each token: one flag bit plus its bytes.
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kShortBits = 9;
constexpr uint32_t kMediumBits = 17;
constexpr uint32_t kLongBits = 25;
constexpr uint32_t RunBits(size_t length)
{
    return 9 + 8 * static_cast<uint32_t>(length);
}

// Appends tokens to the packed stream. A flag byte is opened only when a token needs it, so none
// follows the last token, not even after a full group.
class TokenWriter {
public:
    explicit TokenWriter(std::vector<uint8_t>& out)
        : out_(out)
    {
    }

    void Literal(uint8_t byte)
    {
        Begin(false);
        out_.push_back(byte);
    }

    // Any number of literal bytes, as runs where a run is smaller than single literals.
    void Literals(const uint8_t* bytes, size_t count)
    {
        while (count > kRunMinLength) {
            size_t n = std::min(count, kRunMaxLength);
            Run(bytes, n);
            bytes += n;
            count -= n;
        }
        for (size_t i = 0; i < count; ++i)
            Literal(bytes[i]);
    }

    void Run(const uint8_t* bytes, size_t length)
    {
        Begin(true);
        out_.push_back(static_cast<uint8_t>((length - kRunMinLength) << 2 | 0x03));
        out_.insert(out_.end(), bytes, bytes + length);
    }

    // A match in the smallest form that holds it; the caller keeps to the limits of that form.
    void Match(size_t distance, size_t length)
    {
        Begin(true);
        size_t d = distance - 1;
        if (distance <= kShortMaxDistance && length <= kShortMaxLength) {
            out_.push_back(static_cast<uint8_t>(d << 2 | (length - kShortMinLength)));
        } else if (distance <= kMediumMaxDistance && length <= kMediumMaxLength) {
            out_.push_back(static_cast<uint8_t>(0x80 | d >> 4));
            out_.push_back(static_cast<uint8_t>((d & 0x0F) << 4 | (length - kMinLength)));
        } else {
            uint8_t h = length == kLongLength4096   ? 0xFF
                        : length == kLongLength1024 ? 0xFE
                                                    : static_cast<uint8_t>(length - kMinLength);
            out_.push_back(static_cast<uint8_t>(0xC0 | d >> 8));
            out_.push_back(static_cast<uint8_t>(d & 0xFF));
            out_.push_back(h);
        }
    }

private:
    void Begin(bool coded)
    {
        if (tokens_ % 8 == 0) {
            flagAt_ = out_.size();
            out_.push_back(0);
        }
        if (coded)
            out_[flagAt_] |= static_cast<uint8_t>(0x80 >> (tokens_ % 8));
        ++tokens_;
    }

    std::vector<uint8_t>& out_;
    size_t flagAt_ = 0;
    size_t tokens_ = 0;
};

// Number of equal bytes at a and b, at most limit.
size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit)
{
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8); // little-endian host
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

uint32_t Hash3(const uint8_t* p, int bits)
{
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - bits);
}

// The largest length a long match can take from `available` matching bytes, or 0.
size_t LongLength(size_t available)
{
    if (available >= kLongLength4096)
        return kLongLength4096;
    if (available >= kLongLength1024)
        return kLongLength1024;
    if (available >= kMinLength)
        return std::min(available, kLongMaxLength);
    return 0;
}

// ----------------------------------------------------------------------------------------------
// Fast: hash chains, greedy with one step of look-ahead.

class ChainMatcher {
public:
    explicit ChainMatcher(std::span<const uint8_t> data)
        : data_(data)
        , head_(size_t{1} << kHashBits, kNone)
        , prev_(kWindowSlots, kNone)
    {
    }

    struct Found {
        size_t length = 0;
        size_t distance = 0;
    };

    // The longest match at pos (nearest among equals), then pos joins the chains.
    Found FindAndInsert(size_t pos)
    {
        Found best;
        size_t limit = std::min(data_.size() - pos, kLongLength4096);
        if (limit >= kMinLength) {
            uint32_t& head = head_[Hash3(&data_[pos], kHashBits)];
            size_t candidate = head;
            for (int depth = 0; depth < kMaxChain && candidate != kNone && pos - candidate <= kMaxDistance;
                 ++depth) {
                size_t n = CommonLength(&data_[pos], &data_[candidate], limit);
                if (n > best.length) {
                    best = {n, pos - candidate};
                    if (n == limit)
                        break;
                }
                candidate = prev_[candidate % kWindowSlots];
            }
            prev_[pos % kWindowSlots] = head;
            head = static_cast<uint32_t>(pos);
        }
        if (best.length < kMinLength) {
            // Pairs are worth a token only close by.
            best = {};
            for (size_t d = 1; d <= std::min(pos, kShortMaxDistance) && limit >= kShortMinLength; ++d) {
                if (CommonLength(&data_[pos], &data_[pos - d], kShortMinLength) == kShortMinLength) {
                    best = {kShortMinLength, d};
                    break;
                }
            }
        }
        return best;
    }

private:
    static constexpr int kHashBits = 15;
    static constexpr int kMaxChain = 16;
    static constexpr size_t kWindowSlots = 2 * kMaxDistance;
    static constexpr uint32_t kNone = UINT32_MAX;

    std::span<const uint8_t> data_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> prev_;
};

// The length of the token that carries (part of) a match of the found length and distance.
size_t TokenLength(const ChainMatcher::Found& m)
{
    if (m.distance <= kShortMaxDistance && m.length <= kShortMaxLength)
        return m.length;
    if (m.distance <= kMediumMaxDistance && m.length <= kMediumMaxLength)
        return m.length;
    return LongLength(m.length);
}

void PackFast(std::span<const uint8_t> in, TokenWriter& writer, const PackProgress& progress)
{
    constexpr size_t kProgressStep = size_t{1} << 20;
    ChainMatcher matcher(in);
    size_t pending = 0; // start of the literals not yet written
    size_t pos = 0;
    size_t nextReport = kProgressStep;
    ChainMatcher::Found current = in.empty() ? ChainMatcher::Found{} : matcher.FindAndInsert(0);
    while (pos < in.size()) {
        if (current.length == 0) {
            ++pos;
            if (pos < in.size())
                current = matcher.FindAndInsert(pos);
            continue;
        }
        // A longer match one byte later is worth a literal.
        if (current.length < kLongMaxLength && pos + 1 < in.size()) {
            ChainMatcher::Found next = matcher.FindAndInsert(pos + 1);
            if (next.length > current.length) {
                ++pos;
                current = next;
                continue;
            }
            writer.Literals(in.data() + pending, pos - pending);
            size_t length = TokenLength(current);
            writer.Match(current.distance, length);
            for (size_t p = pos + 2; p < pos + length; ++p)
                matcher.FindAndInsert(p);
            pos += length;
        } else {
            writer.Literals(in.data() + pending, pos - pending);
            size_t length = TokenLength(current);
            writer.Match(current.distance, length);
            for (size_t p = pos + 1; p < pos + length; ++p)
                matcher.FindAndInsert(p);
            pos += length;
        }
        pending = pos;
        if (pos < in.size())
            current = matcher.FindAndInsert(pos);
        if (progress && pos >= nextReport) {
            progress(pos, in.size());
            nextReport = pos + kProgressStep;
        }
    }
    writer.Literals(in.data() + pending, pos - pending);
}

// ----------------------------------------------------------------------------------------------
// Best: an optimal parse over the matches a binary-tree match finder reports.
//
// A token's cost depends only on its form, and the form only on the distance band (up to 32, up to
// 1024, up to 16384) and the length. So for each position it is enough to know, per band, the longest
// match and a distance that reaches it: every shorter length is then available at that distance too.
// The match finder gives, for lengths up to 256, the nearest match of each length exactly (unless a
// bucket's tree is deeper than the search depth, which typical data never reaches). Lengths 1024 and
// 4096 are found by extending the nearest 256-byte match and by following the previous position's
// longest match one byte on; a farther, longer match that neither of them sees is the one case where
// the parse can miss the optimum.

// Binary trees of earlier positions, one per hash bucket of the first three bytes, kept in order of
// the bytes that follow each position and, from root to leaf, from newest to oldest. Searching walks
// from the root toward where the current position belongs and re-links the tree with the current
// position as the new root. The walk meets the nearest position of every common length, so the
// matches it reports grow in length and in distance.
class TreeMatcher {
public:
    // Common lengths up to this are told apart; the tree keeps one position per 256-byte string.
    static constexpr size_t kNiceLength = kLongMaxLength;

    explicit TreeMatcher(std::span<const uint8_t> data)
        : data_(data)
        , head_(size_t{1} << kHashBits, kNone)
        , children_(2 * kWindowSlots, kNone)
    {
    }

    struct Found {
        uint32_t length;
        uint32_t distance;
    };

    // Writes to found the matches at pos whose lengths grow (3 or more), returns how many; nearest is
    // set to the distance of the nearest match of kNiceLength bytes, or 0.
    size_t FindAndInsert(size_t pos, Found* found, size_t& nearest)
    {
        nearest = 0;
        size_t limit = std::min(data_.size() - pos, kNiceLength);
        if (limit < kMinLength)
            return 0;
        uint32_t& head = head_[Hash3(&data_[pos], kHashBits)];
        size_t candidate = head;
        head = static_cast<uint32_t>(pos);

        // Where the next smaller (left) and greater (right) position gets linked.
        uint32_t* left = &children_[2 * (pos % kWindowSlots)];
        uint32_t* right = left + 1;
        size_t leftLength = 0; // common length with everything known to be smaller
        size_t rightLength = 0;
        size_t count = 0;
        size_t bestLength = kMinLength - 1;
        for (int depth = kMaxDepth;; --depth) {
            if (candidate == kNone || pos - candidate > kMaxDistance || depth == 0) {
                *left = *right = kNone;
                return count;
            }
            uint32_t* node = &children_[2 * (candidate % kWindowSlots)];
            size_t start = std::min(leftLength, rightLength);
            size_t n = start + CommonLength(&data_[pos + start], &data_[candidate + start], limit - start);
            if (n > bestLength) {
                bestLength = n;
                found[count++] = {static_cast<uint32_t>(n), static_cast<uint32_t>(pos - candidate)};
            }
            if (n == limit) {
                // Equal as far as the tree looks: the older position drops out, the new one takes
                // its place and its subtrees.
                if (n == kNiceLength)
                    nearest = pos - candidate;
                *left = node[0];
                *right = node[1];
                return count;
            }
            if (data_[candidate + n] < data_[pos + n]) {
                *left = static_cast<uint32_t>(candidate);
                left = &node[1];
                candidate = *left;
                leftLength = n;
            } else {
                *right = static_cast<uint32_t>(candidate);
                right = &node[0];
                candidate = *right;
                rightLength = n;
            }
        }
    }

    // At most this many matches come out of one search.
    static constexpr size_t kMaxFound = kNiceLength;

private:
    static constexpr int kHashBits = 16;
    static constexpr int kMaxDepth = 48;
    static constexpr size_t kWindowSlots = 2 * kMaxDistance;
    static constexpr uint32_t kNone = UINT32_MAX;

    std::span<const uint8_t> data_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> children_;
};

// The matches usable at one position: per form the longest length (0 when none) and its distance.
struct PositionMatches {
    uint8_t shortLength;
    uint8_t shortDistance;
    uint8_t mediumLength;
    uint16_t mediumDistance;
    uint16_t longLength; // 3..256
    uint16_t longDistance;
    uint16_t bigLength; // 1024 or 4096
    uint16_t bigDistance;
};

// What the parse chose at a position: the kind of token and its length.
enum class Step : uint8_t { Literal, Run, Match };
struct Choice {
    Step step;
    uint16_t length;
};

class OptimalParser {
public:
    explicit OptimalParser(std::span<const uint8_t> data)
        : data_(data)
        , tree_(data)
        , found_(TreeMatcher::kMaxFound + 1) // and the carried match
    {
    }

    // Parses [begin, end) alone (tokens end inside it) and writes its tokens. Blocks must come in
    // order: the match finder sees every position once.
    void PackBlock(size_t begin, size_t end, TokenWriter& writer)
    {
        size_t size = end - begin;
        matches_.resize(size);
        for (size_t i = 0; i < size; ++i)
            matches_[i] = Collect(begin + i);

        // cost_[i]: fewest bits that encode [begin + i, end).
        cost_.assign(size + 1, 0);
        choice_.resize(size);
        for (size_t i = size; i-- > 0;) {
            size_t room = size - i;
            const PositionMatches& m = matches_[i];
            uint32_t best = kLiteralBits + cost_[i + 1];
            Choice choice{Step::Literal, 1};
            auto consider = [&](uint32_t bits, Step step, size_t length) {
                if (bits < best) {
                    best = bits;
                    choice = {step, static_cast<uint16_t>(length)};
                }
            };
            // A run of 9 costs as much as 9 literals, so runs start at 10.
            for (size_t n = kRunMinLength + 1; n <= std::min(kRunMaxLength, room); ++n)
                consider(RunBits(n) + cost_[i + n], Step::Run, n);
            for (size_t n = kShortMinLength; n <= std::min<size_t>(m.shortLength, room); ++n)
                consider(kShortBits + cost_[i + n], Step::Match, n);
            for (size_t n = std::max<size_t>(kMinLength, m.shortLength + 1);
                 n <= std::min<size_t>(m.mediumLength, room); ++n)
                consider(kMediumBits + cost_[i + n], Step::Match, n);
            for (size_t n = std::max<size_t>(kMinLength, m.mediumLength + 1);
                 n <= std::min<size_t>(m.longLength, room); ++n)
                consider(kLongBits + cost_[i + n], Step::Match, n);
            if (m.bigLength >= kLongLength1024 && kLongLength1024 <= room)
                consider(kLongBits + cost_[i + kLongLength1024], Step::Match, kLongLength1024);
            if (m.bigLength >= kLongLength4096 && kLongLength4096 <= room)
                consider(kLongBits + cost_[i + kLongLength4096], Step::Match, kLongLength4096);
            cost_[i] = best;
            choice_[i] = choice;
        }

        size_t i = 0;
        while (i < size) {
            Choice c = choice_[i];
            const PositionMatches& m = matches_[i];
            if (c.step == Step::Literal) {
                writer.Literal(data_[begin + i]);
            } else if (c.step == Step::Run) {
                writer.Run(&data_[begin + i], c.length);
            } else if (c.length <= m.shortLength) {
                writer.Match(m.shortDistance, c.length);
            } else if (c.length <= m.mediumLength) {
                writer.Match(m.mediumDistance, c.length);
            } else if (c.length <= m.longLength) {
                writer.Match(m.longDistance, c.length);
            } else {
                writer.Match(m.bigDistance, c.length);
            }
            i += c.length;
        }
    }

private:
    PositionMatches Collect(size_t pos)
    {
        PositionMatches m{};
        const uint8_t* here = &data_[pos];
        size_t remaining = data_.size() - pos;

        // Pairs only pay off as short matches, so the short band is searched directly.
        size_t shortLimit = std::min(remaining, kShortMaxLength);
        if (shortLimit >= kShortMinLength) {
            uint16_t pair;
            std::memcpy(&pair, here, 2);
            for (size_t d = 1; d <= std::min(pos, kShortMaxDistance); ++d) {
                uint16_t earlier;
                std::memcpy(&earlier, here - d, 2);
                if (earlier != pair)
                    continue;
                size_t n = 2 + CommonLength(here + 2, here - d + 2, shortLimit - 2);
                if (n > m.shortLength) {
                    m.shortLength = static_cast<uint8_t>(n);
                    m.shortDistance = static_cast<uint8_t>(d);
                    if (n == shortLimit)
                        break;
                }
            }
        }

        size_t nearest = 0;
        size_t count = tree_.FindAndInsert(pos, found_.data(), nearest);

        // The previous position's longest match, one byte on.
        if (carryLength_ > 0)
            --carryLength_;
        bool known = nearest == carryDistance_ && !carryCapped_;
        if (nearest != 0 && !known && carryLength_ < kLongLength4096) {
            size_t limit = std::min(remaining, kExtendLimit);
            size_t n = CommonLength(here, here - nearest, limit);
            if (n > carryLength_) {
                carryLength_ = n;
                carryDistance_ = nearest;
                carryCapped_ = n == limit && limit < remaining;
            }
        }
        if (carryLength_ >= kMinLength)
            found_[count++] = {static_cast<uint32_t>(carryLength_), static_cast<uint32_t>(carryDistance_)};

        for (size_t k = 0; k < count; ++k) {
            size_t length = found_[k].length;
            size_t distance = found_[k].distance;
            size_t medium = std::min(length, kMediumMaxLength);
            if (distance <= kMediumMaxDistance && medium > m.mediumLength) {
                m.mediumLength = static_cast<uint8_t>(medium);
                m.mediumDistance = static_cast<uint16_t>(distance);
            }
            size_t longer = std::min(length, kLongMaxLength);
            if (longer > m.longLength) {
                m.longLength = static_cast<uint16_t>(longer);
                m.longDistance = static_cast<uint16_t>(distance);
            }
            size_t big = LongLength(length);
            if (big > kLongMaxLength && big > m.bigLength) {
                m.bigLength = static_cast<uint16_t>(big);
                m.bigDistance = static_cast<uint16_t>(distance);
            }
        }
        return m;
    }

    // Extending a match stops here; the carried length is then a lower bound, which is all the
    // 1024 and 4096 forms need, and it keeps the work per byte bounded in long repeats.
    static constexpr size_t kExtendLimit = size_t{1} << 16;

    std::span<const uint8_t> data_;
    TreeMatcher tree_;
    std::vector<TreeMatcher::Found> found_;
    size_t carryLength_ = 0;
    size_t carryDistance_ = 0;
    bool carryCapped_ = false; // the match goes on behind carryLength_
    std::vector<PositionMatches> matches_;
    std::vector<uint32_t> cost_;
    std::vector<Choice> choice_;
};

void PackBest(std::span<const uint8_t> in, TokenWriter& writer, const PackProgress& progress)
{
    // Blocks bound the parser's memory; a token never crosses a block's end, which costs at most a
    // few bits per block.
    constexpr size_t kBlockSize = size_t{1} << 20;
    OptimalParser parser(in);
    for (size_t begin = 0; begin < in.size(); begin += kBlockSize) {
        size_t end = std::min(in.size(), begin + kBlockSize);
        parser.PackBlock(begin, end, writer);
        if (progress)
            progress(end, in.size());
    }
}

void PutInt32(uint8_t* p, size_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> PackPayload(std::span<const uint8_t> input, PackLevel level, const PackProgress& progress)
{
    if (input.size() > INT32_MAX)
        throw Exception("input too large: payloads hold at most 2147483647 bytes");
    std::vector<uint8_t> payload(kHeaderSize, 0);
    payload.reserve(kHeaderSize + input.size() + input.size() / 32 + 64);
    std::memcpy(payload.data(), "QXP1", 4);
    TokenWriter writer(payload);
    if (level == PackLevel::Best)
        PackBest(input, writer, progress);
    else
        PackFast(input, writer, progress);
    size_t packedSize = payload.size() - kHeaderSize;
    if (packedSize > INT32_MAX)
        throw Exception("packed data too large: payloads hold at most 2147483647 packed bytes");
    PutInt32(&payload[4], packedSize);
    PutInt32(&payload[8], input.size());
    return payload;
}
