#include "Packer.h"

#include "Exceptions.h"
#include "PayloadCheck.h"
#include "PayloadFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>

namespace {

// The format's names, as PayloadFormat.h gives them. Medium and long matches are at least as long as
// each other's shortest, so one minimum serves both.
using namespace payload;
static_assert(kMediumMinLength == kLongMinLength);

// Cost in bits of each token: one flag bit plus its bytes.
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kShortBits = 9;
constexpr uint32_t kMediumBits = 17;
constexpr uint32_t kLongBits = 25;

// Appends tokens to the packed stream.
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
            size_t n = std::min<size_t>(count, kRunMaxLength);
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
        out_.push_back(static_cast<uint8_t>((length - kRunMinLength) << 2 | kRunTag));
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
            out_.push_back(static_cast<uint8_t>(kMediumTag | d >> 4));
            out_.push_back(static_cast<uint8_t>((d & 0x0F) << 4 | (length - kMediumMinLength)));
        } else {
            uint8_t h = length == kLongLength4096   ? kLongCode4096
                        : length == kLongLength1024 ? kLongCode1024
                                                    : static_cast<uint8_t>(length - kMediumMinLength);
            out_.push_back(static_cast<uint8_t>(kLongTag | d >> 8));
            out_.push_back(static_cast<uint8_t>(d & 0xFF));
            out_.push_back(h);
        }
    }

private:
    void Begin(bool coded) { groups_.BeginToken(out_, coded); }

    std::vector<uint8_t>& out_;
    FlagGroups groups_;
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
    if (available >= kMediumMinLength)
        return std::min<size_t>(available, kLongMaxPlainLength);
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
        size_t limit = std::min<size_t>(data_.size() - pos, kLongLength4096);
        if (limit >= kMediumMinLength) {
            size_t candidate = head_[Hash3(&data_[pos], kHashBits)];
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
            Insert(pos);
        }
        if (best.length < kMediumMinLength) {
            // Pairs are worth a token only close by.
            best = {};
            for (size_t d = 1; d <= std::min<size_t>(pos, kShortMaxDistance) && limit >= kShortMinLength; ++d) {
                if (CommonLength(&data_[pos], &data_[pos - d], kShortMinLength) == kShortMinLength) {
                    best = {kShortMinLength, d};
                    break;
                }
            }
        }
        return best;
    }

    // pos joins the chains without a search: for the positions inside a match.
    void Insert(size_t pos)
    {
        if (data_.size() - pos < kMediumMinLength)
            return;
        uint32_t& head = head_[Hash3(&data_[pos], kHashBits)];
        prev_[pos % kWindowSlots] = head;
        head = static_cast<uint32_t>(pos);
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
        size_t searched = pos + 1; // positions before this one are in the chains already
        if (current.length < kLongMaxPlainLength && pos + 1 < in.size()) {
            ChainMatcher::Found next = matcher.FindAndInsert(pos + 1);
            if (next.length > current.length) {
                ++pos;
                current = next;
                continue;
            }
            searched = pos + 2;
        }
        writer.Literals(in.data() + pending, pos - pending);
        size_t length = TokenLength(current);
        writer.Match(current.distance, length);
        for (size_t p = searched; p < pos + length; ++p)
            matcher.Insert(p);
        pos += length;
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
// 4096 come from the few newest positions that share the next 256 bytes, each extended as far as it
// goes. The parse can miss the optimum where an older position would reach further, or where the
// search depth cuts a tree; and a block's tokens are chosen with 64 KiB of look-ahead, not the whole
// rest of the input. The shortest path over the costs is exact: with a bit per flag, the packed size
// is the total of bits rounded up to whole bytes.

// Binary trees of earlier positions, one per hash bucket of the first three bytes, kept in order of
// the bytes that follow each position and, from root to leaf, from newest to oldest. Searching walks
// from the root toward where the current position belongs and re-links the tree with the current
// position as the new root. The walk meets the nearest position of every common length, so the
// matches it reports grow in length and in distance.
class TreeMatcher {
public:
    // Common lengths up to this are told apart; the tree keeps one position per 256-byte string.
    static constexpr size_t kNiceLength = kLongMaxPlainLength;
    // At most this many matches come out of one search.
    static constexpr size_t kMaxFound = kNiceLength;
    static constexpr uint32_t kNone = UINT32_MAX;

    explicit TreeMatcher(std::span<const uint8_t> data)
        : data_(data)
        , head_(size_t{1} << kHashBits, kNone)
        , children_(2 * kWindowSlots, kNone)
        , sameAs_(kWindowSlots, kNone)
    {
    }

    struct Found {
        uint32_t length;
        uint32_t distance;
    };

    // Writes to found the matches at pos whose lengths grow (3 or more), returns how many.
    size_t FindAndInsert(size_t pos, Found* found)
    {
        sameAs_[pos % kWindowSlots] = kNone;
        size_t limit = std::min(data_.size() - pos, kNiceLength);
        if (limit < kMediumMinLength)
            return 0;
        // The next position's bucket is fetched from memory while this search runs.
        if (limit > kMediumMinLength)
            __builtin_prefetch(&head_[Hash3(&data_[pos + 1], kHashBits)]);
        uint32_t& head = head_[Hash3(&data_[pos], kHashBits)];
        size_t candidate = head;
        head = static_cast<uint32_t>(pos);

        // Where the next smaller (left) and greater (right) position gets linked.
        uint32_t* left = &children_[2 * (pos % kWindowSlots)];
        uint32_t* right = left + 1;
        size_t leftLength = 0; // common length with everything known to be smaller
        size_t rightLength = 0;
        size_t count = 0;
        size_t bestLength = kMediumMinLength - 1;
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
                // Equal as far as the tree looks: the older position drops out of the tree, the new
                // one takes its place and its subtrees, and keeps a link to it.
                if (n == kNiceLength)
                    sameAs_[pos % kWindowSlots] = static_cast<uint32_t>(candidate);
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

    // The newest position before pos whose next 256 bytes equal those at pos, or kNone; valid for
    // positions within the window of the latest one searched.
    size_t SameAs(size_t pos) const { return sameAs_[pos % kWindowSlots]; }

private:
    static constexpr int kHashBits = 16;
    static constexpr int kMaxDepth = 48;
    static constexpr size_t kWindowSlots = 2 * kMaxDistance;

    std::span<const uint8_t> data_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> children_;
    std::vector<uint32_t> sameAs_;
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

// Range minima over the latest values of a sequence filled from its end toward its start, as the
// parse fills its costs, kept for the latest 512 positions: a table per power of two below 2^kLevels,
// and wider ranges as whole runs of the widest. Values carry their position in the low 32 bits, so a
// minimum also tells where it is: the highest such position among equals.
template <size_t kLevels>
class RecentMinimum {
public:
    RecentMinimum() { Reset(); }

    void Reset()
    {
        for (auto& level : table_)
            level.fill(UINT64_MAX);
    }

    // Sets the value at position j; the next call is for j - 1.
    void Push(size_t j, uint32_t value)
    {
        table_[0][j % kSpan] = uint64_t{value} << 32 | (UINT32_MAX - j);
        for (size_t k = 1; k < kLevels; ++k)
            table_[k][j % kSpan] = std::min(table_[k - 1][j % kSpan], table_[k - 1][(j + (size_t{1} << (k - 1))) % kSpan]);
    }

    // The least value at positions from..to, all pushed, fewer than 512 of them; and its position.
    std::pair<uint32_t, size_t> Min(size_t from, size_t to) const
    {
        const size_t k = std::min(static_cast<size_t>(std::bit_width(to - from + 1)) - 1, kLevels - 1);
        const size_t width = size_t{1} << k;
        uint64_t v = table_[k][(to + 1 - width) % kSpan];
        for (size_t at = from; at + width <= to + 1; at += width)
            v = std::min(v, table_[k][at % kSpan]);
        return {static_cast<uint32_t>(v >> 32), UINT32_MAX - static_cast<size_t>(v & UINT32_MAX)};
    }

private:
    static constexpr size_t kSpan = 512;
    std::array<std::array<uint64_t, kSpan>, kLevels> table_;
};

class OptimalParser {
public:
    explicit OptimalParser(std::span<const uint8_t> data)
        : data_(data)
        , tree_(data)
        , found_(TreeMatcher::kMaxFound + kFollowed)
    {
    }

    // Parses from begin and writes tokens up to begin + kBlockSize or a little beyond it (to the
    // end of the input in the last block); returns where the last token ends. Blocks bound the
    // parser's memory. Each parse looks kLookAhead bytes beyond the tokens it writes, so that their
    // choice hardly ever depends on where the block ends.
    size_t PackBlock(size_t begin, TokenWriter& writer)
    {
        const size_t end = std::min(data_.size(), begin + kBlockSize + kLookAhead);
        const size_t stop = end == data_.size() ? end : begin + kBlockSize;

        // Matches already collected for the look-ahead of the previous block are kept: the match
        // finder sees every position once, in order.
        matches_.erase(matches_.begin(), matches_.begin() + static_cast<ptrdiff_t>(begin - matchesBegin_));
        matchesBegin_ = begin;
        for (size_t pos = begin + matches_.size(); pos < end; ++pos)
            matches_.push_back(Collect(pos));

        // cost_[i]: fewest bits that encode [begin + i, end). Runs cost 9 + 8n + cost_[i + n], so
        // their minimum is taken over cost_[j] + 8j.
        const size_t size = end - begin;
        cost_.assign(size + 1, 0);
        choice_.resize(size);
        landing_.Reset();
        runLanding_.Reset();
        landing_.Push(size, 0);
        runLanding_.Push(size, static_cast<uint32_t>(8 * size));
        for (size_t i = size; i-- > 0;) {
            const size_t room = size - i;
            const PositionMatches& m = matches_[i];
            uint32_t best = kLiteralBits + cost_[i + 1];
            Choice choice{Step::Literal, 1};
            // Among equal costs the longest token wins: the parse then leaves what the lengths
            // cannot fill exactly toward the block's end, where the next block parses it again.
            auto consider = [&](uint32_t bits, Step step, size_t length) {
                if (bits <= best) {
                    best = bits;
                    choice = {step, static_cast<uint16_t>(length)};
                }
            };
            // Every length in from..to at the same cost: the cheapest landing decides.
            auto considerRange = [&](uint32_t tokenBits, size_t from, size_t to) {
                to = std::min(to, room);
                if (from <= to) {
                    auto [bits, j] = landing_.Min(i + from, i + to);
                    consider(tokenBits + bits, Step::Match, j - i);
                }
            };
            // A run of 9 costs as much as 9 literals, so runs start at 10.
            if (room > kRunMinLength) {
                auto [g, j] = runLanding_.Min(i + kRunMinLength + 1, i + std::min<size_t>(kRunMaxLength, room));
                consider(9 + g - static_cast<uint32_t>(8 * i), Step::Run, j - i);
            }
            for (size_t n = kShortMinLength; n <= std::min<size_t>(m.shortLength, room); ++n)
                consider(kShortBits + cost_[i + n], Step::Match, n);
            considerRange(kMediumBits, std::max<size_t>(kMediumMinLength, m.shortLength + 1), m.mediumLength);
            considerRange(kLongBits, std::max<size_t>(kMediumMinLength, m.mediumLength + 1), m.longLength);
            if (m.bigLength >= kLongLength1024 && kLongLength1024 <= room)
                consider(kLongBits + cost_[i + kLongLength1024], Step::Match, kLongLength1024);
            if (m.bigLength >= kLongLength4096 && kLongLength4096 <= room)
                consider(kLongBits + cost_[i + kLongLength4096], Step::Match, kLongLength4096);
            cost_[i] = best;
            choice_[i] = choice;
            landing_.Push(i, best);
            runLanding_.Push(i, best + static_cast<uint32_t>(8 * i));
        }

        size_t i = 0;
        while (i < stop - begin) {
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
        return begin + i;
    }

    static constexpr size_t kBlockSize = size_t{1} << 20;

private:
    PositionMatches Collect(size_t pos)
    {
        PositionMatches m{};
        const uint8_t* here = &data_[pos];
        const size_t remaining = data_.size() - pos;

        // Pairs only pay off as short matches, so the short band has a search of its own: the earlier
        // positions with the same two bytes, nearest first.
        const size_t shortLimit = std::min<size_t>(remaining, kShortMaxLength);
        if (shortLimit >= kShortMinLength) {
            uint16_t pair;
            std::memcpy(&pair, here, 2);
            for (size_t earlier = pairHead_[pair]; earlier != TreeMatcher::kNone && pos - earlier <= kShortMaxDistance;
                 earlier = pairPrevious_[earlier % kShortMaxDistance]) {
                const size_t d = pos - earlier;
                size_t n = 2 + CommonLength(here + 2, here - d + 2, shortLimit - 2);
                if (n > m.shortLength) {
                    m.shortLength = static_cast<uint8_t>(n);
                    m.shortDistance = static_cast<uint8_t>(d);
                    if (n == shortLimit)
                        break;
                }
            }
            // A slot is reused kShortMaxDistance positions later, when its position is out of reach.
            pairPrevious_[pos % kShortMaxDistance] = pairHead_[pair];
            pairHead_[pair] = static_cast<uint32_t>(pos);
        }

        size_t count = tree_.FindAndInsert(pos, found_.data());
        FollowLongMatches(pos);
        for (const Followed& f : following_ > 0 ? std::span(followed_) : std::span<Followed>()) {
            if (f.length >= kMediumMinLength)
                found_[count++] = {static_cast<uint32_t>(std::min<size_t>(f.length, kLongLength4096)),
                                   static_cast<uint32_t>(f.distance)};
        }

        for (size_t k = 0; k < count; ++k) {
            size_t length = found_[k].length;
            size_t distance = found_[k].distance;
            size_t medium = std::min<size_t>(length, kMediumMaxLength);
            if (distance <= kMediumMaxDistance && medium > m.mediumLength) {
                m.mediumLength = static_cast<uint8_t>(medium);
                m.mediumDistance = static_cast<uint16_t>(distance);
            }
            size_t longer = std::min<size_t>(length, kLongMaxPlainLength);
            if (longer > m.longLength) {
                m.longLength = static_cast<uint16_t>(longer);
                m.longDistance = static_cast<uint16_t>(distance);
            }
            size_t big = LongLength(length);
            if (big > kLongMaxPlainLength && big > m.bigLength) {
                m.bigLength = static_cast<uint16_t>(big);
                m.bigDistance = static_cast<uint16_t>(distance);
            }
        }
        return m;
    }

    // Matches longer than the tree tells apart. A match of length L at distance D is one of length
    // L - 1 at D a byte later, so a few of them are followed from position to position and only a
    // distance not followed yet costs a comparison.
    void FollowLongMatches(size_t pos)
    {
        for (Followed& f : followed_) {
            if (following_ == 0)
                break;
            if (f.length > 0 && --f.length == 0)
                --following_;
            if (f.length >= kLongLength4096)
                return; // the longest token is available already
        }
        const uint8_t* here = &data_[pos];
        const size_t limit = std::min(data_.size() - pos, kExtendLimit);
        size_t earlier = tree_.SameAs(pos);
        for (int step = 0; step < kFollowDepth && earlier != TreeMatcher::kNone && pos - earlier <= kMaxDistance;
             ++step, earlier = tree_.SameAs(earlier)) {
            const size_t distance = pos - earlier;
            auto same = std::find_if(followed_.begin(), followed_.end(),
                                     [&](const Followed& f) { return f.length > 0 && f.distance == distance; });
            if (same != followed_.end() && !same->capped)
                continue;
            const size_t n = CommonLength(here, here - distance, limit);
            auto slot = same != followed_.end() ? same
                                                : std::min_element(followed_.begin(), followed_.end(),
                                                                   [](const Followed& a, const Followed& b) {
                                                                       return a.length < b.length;
                                                                   });
            if (n > slot->length) {
                following_ += slot->length == 0;
                *slot = {distance, n, n == limit && limit < data_.size() - pos};
            }
            if (n >= kLongLength4096)
                return;
        }
    }

    // Bytes parsed beyond a block's end before its tokens are chosen.
    static constexpr size_t kLookAhead = size_t{1} << 16;
    // Positions sharing the next 256 bytes that are looked at, newest first.
    static constexpr int kFollowDepth = 4;
    static constexpr size_t kFollowed = 8;
    // Extending a match stops here; its length is then a lower bound, which is all the 1024 and 4096
    // forms need while it lasts, and the work per byte stays bounded in long repeats.
    static constexpr size_t kExtendLimit = size_t{1} << 16;

    struct Followed {
        size_t distance;
        size_t length; // 0: a free slot
        bool capped;   // the match goes on behind length
    };

    std::span<const uint8_t> data_;
    TreeMatcher tree_;
    std::vector<TreeMatcher::Found> found_;
    std::array<Followed, kFollowed> followed_{};
    size_t following_ = 0; // slots of followed_ in use; mostly none, and then they need no visit
    // The newest position of each pair of bytes, and for each of the latest kShortMaxDistance positions
    // the one before it with the same pair.
    std::vector<uint32_t> pairHead_ = std::vector<uint32_t>(size_t{1} << 16, TreeMatcher::kNone);
    std::array<uint32_t, kShortMaxDistance> pairPrevious_{};
    std::vector<PositionMatches> matches_; // from matchesBegin_ on
    size_t matchesBegin_ = 0;
    std::vector<uint32_t> cost_;
    std::vector<Choice> choice_;
    // cost_, for the lengths of a match form: up to 254 of them (long matches of 3 to 256 bytes), but
    // mostly no more than 16 (medium matches); levels that most positions would fill for nothing are
    // left out.
    RecentMinimum<5> landing_;
    // cost_[j] + 8j, for the lengths of a literal run: at most 31 of them (10 to 40 bytes).
    RecentMinimum<5> runLanding_;
};

void PackBest(std::span<const uint8_t> in, TokenWriter& writer, const PackProgress& progress)
{
    OptimalParser parser(in);
    for (size_t pos = 0; pos < in.size();) {
        pos = parser.PackBlock(pos, writer);
        if (progress)
            progress(pos, in.size());
    }
}

} // namespace

std::vector<uint8_t> PackPayload(std::span<const uint8_t> input, PackLevel level, const PackProgress& progress)
{
    if (input.size() > INT32_MAX)
        throw Exception("input too large: payloads hold at most 2147483647 bytes");
    std::vector<uint8_t> bytes(kHeaderSize, 0);
    bytes.reserve(kHeaderSize + input.size() + input.size() / 32 + 64);
    std::memcpy(bytes.data() + kMarkerOffset, kSummedMarker, kMarkerSize);
    TokenWriter writer(bytes);
    if (level == PackLevel::Best)
        PackBest(input, writer, progress);
    else
        PackFast(input, writer, progress);
    size_t packedSize = bytes.size() - kHeaderSize;
    if (packedSize > INT32_MAX)
        throw Exception("packed data too large: payloads hold at most 2147483647 packed bytes");
    PutInt32(&bytes[kPackedSizeOffset], static_cast<int32_t>(packedSize));
    PutInt32(&bytes[kUnpackedSizeOffset], static_cast<int32_t>(input.size()));
    PutInt32(&bytes[kSumOffset], static_cast<int32_t>(Crc32(input)));
    return bytes;
}
