/*
 * Builds the benchmark inputs in memory from seeded pseudo-random draws. For text, one Random
 * first fills the vocabulary, then drives the line loop, where ZipfPicker turns draws into word
 * indexes and earlier lines are sometimes repeated. Every step advances that same state, so
 * adding, dropping or reordering a single draw changes all the text after it and makes older
 * figures incomparable. The incompressible corpus has its own generator and seed, so changes to
 * the text leave it alone.
 */
#include "Corpus.h"

#include "Exceptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class Random {
public:
    explicit Random(uint64_t seed)
        : state_(seed)
    {
    }

    uint64_t Next()
    {
        // Only this addition changes the state; the lines below scramble a copy. The step is odd,
        // so the state visits all 2^64 values before it repeats.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // n must not be zero, as it is the divisor. The remainder favours small results slightly,
    // which is negligible for the small n used here.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

private:
    uint64_t state_;
};

std::string Sjis(std::u8string_view utf8)
{
    return Utf8ToAnsi(std::string(utf8.begin(), utf8.end()));
}

// Picks ranks 0..n-1 with probability proportional to 1 / (rank + 1).
class ZipfPicker {
public:
    // Stores running sums of the weights: n = 3 gives 1, 1.5 and about 1.83. n must be at least 1,
    // because Pick reads the last sum.
    explicit ZipfPicker(size_t n)
    {
        cumulative_.reserve(n);
        double sum = 0;
        for (size_t rank = 0; rank < n; ++rank) {
            sum += 1.0 / static_cast<double>(rank + 1);
            cumulative_.push_back(sum);
        }
    }

    size_t Pick(Random& random) const
    {
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the fraction lies in [0, 1) before it is scaled to the total.
        double u = static_cast<double>(random.Next() >> 11) / 9007199254740992.0 * cumulative_.back();
        // The first sum above u marks the rank: with sums 1, 1.5 and 1.83, u = 1.2 gives rank 1.
        auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
        // Keeps the index valid should u ever equal the total, where upper_bound returns end().
        return std::min(static_cast<size_t>(it - cumulative_.begin()), cumulative_.size() - 1);
    }

private:
    std::vector<double> cumulative_;
};

// Common words first, so the Zipf ranks give them the most weight; the rest of the vocabulary is made
// of random syllable and kanji compounds.
constexpr std::array kCommonWords = {
    u8"の", u8"に", u8"は", u8"を", u8"が", u8"と", u8"で", u8"も", u8"です", u8"ます", u8"だ", u8"よ", u8"ね",
    u8"私", u8"あなた", u8"君", u8"僕", u8"それ", u8"これ", u8"あの", u8"この", u8"ここ", u8"そこ", u8"今日",
    u8"明日", u8"本当", u8"少し", u8"ちょっと", u8"大丈夫", u8"ありがとう", u8"ごめんなさい", u8"えっと",
    u8"なんだか", u8"やっぱり", u8"どうして", u8"思う", u8"言う", u8"見る", u8"行く", u8"来る", u8"する",
    u8"ない", u8"いる", u8"ある", u8"なる", u8"知って", u8"分かった", u8"待って", u8"先輩", u8"先生",
    u8"学校", u8"教室", u8"放課後", u8"屋上", u8"約束", u8"気持ち", u8"時間", u8"一緒", u8"自分", u8"世界",
};
constexpr std::array kSyllables = {
    u8"か", u8"き", u8"く", u8"け", u8"こ", u8"さ", u8"し", u8"す", u8"せ", u8"そ", u8"た", u8"ち", u8"つ",
    u8"て", u8"と", u8"な", u8"に", u8"の", u8"は", u8"ひ", u8"ふ", u8"ま", u8"み", u8"む", u8"め", u8"も",
    u8"ら", u8"り", u8"る", u8"れ", u8"ろ", u8"わ", u8"ん", u8"っ", u8"ア", u8"イ", u8"カ", u8"ス", u8"ト",
    u8"ル", u8"日", u8"月", u8"空", u8"風", u8"花", u8"夢", u8"心", u8"声", u8"手", u8"目", u8"道", u8"海",
    u8"雨", u8"夜", u8"朝", u8"光", u8"影", u8"街", u8"家", u8"話", u8"事", u8"物", u8"人", u8"前", u8"後",
};
constexpr std::array kNames = {u8"【美咲】", u8"【悠斗】", u8"【千夏】", u8"【先生】", u8"【？？？】"};
constexpr std::array kCommands = {"@bg storage=", "@chara name=", "@se file=", "@wait time=", "@face id="};
constexpr size_t kVocabularySize = 3000;

std::vector<std::string> MakeVocabulary(Random& random)
{
    std::vector<std::string> words;
    words.reserve(kVocabularySize);
    for (auto word : kCommonWords)
        words.push_back(Sjis(word));
    std::vector<std::string> syllables;
    for (auto syllable : kSyllables)
        syllables.push_back(Sjis(syllable));
    // Duplicates are kept, so a compound that comes up twice simply gets the weight of both ranks.
    while (words.size() < kVocabularySize) {
        std::string word;
        size_t length = 1 + random.Below(4);
        for (size_t i = 0; i < length; ++i)
            word += syllables[random.Below(syllables.size())];
        words.push_back(word);
    }
    return words;
}

} // namespace

std::vector<uint8_t> MakeTextCorpus(size_t bytes)
{
    Random random(0x51A7E5C0u);
    const std::vector<std::string> words = MakeVocabulary(random);
    const ZipfPicker picker(words.size());
    const std::string comma = Sjis(u8"、");
    const std::string stop = Sjis(u8"。");
    const std::string open = Sjis(u8"「");
    const std::string close = Sjis(u8"」");
    std::vector<std::string> names;
    for (auto name : kNames)
        names.push_back(Sjis(name));

    // Scripts repeat themselves: recurring lines, stock replies, the same command set-ups.
    std::vector<std::string> recent;
    constexpr size_t kRecentLines = 64;

    std::string text;
    text.reserve(bytes + 512);
    // The size only decides when to stop, so a smaller corpus is the beginning of a larger one.
    while (text.size() < bytes) {
        // Stored lines carry their own line ends, so a repeat is appended as it stands.
        if (!recent.empty() && random.Below(8) == 0) {
            text += recent[random.Below(recent.size())];
            continue;
        }
        // Taken before the optional command, so that a remembered line includes the command above
        // it.
        const size_t lineStart = text.size();
        if (random.Below(4) == 0) {
            text += kCommands[random.Below(kCommands.size())];
            // The inner draw picks the range: one number in eight may have up to five digits, the
            // others at most two.
            text += std::to_string(random.Below(random.Below(8) == 0 ? 100000 : 100));
            text += "\r\n";
        }
        bool spoken = random.Below(3) != 0;
        if (spoken)
            text += names[random.Below(names.size())] + open;
        size_t sentenceWords = 4 + random.Below(16);
        for (size_t i = 0; i < sentenceWords; ++i) {
            text += words[picker.Pick(random)];
            if (random.Below(7) == 0)
                text += comma;
        }
        text += spoken ? stop + close : stop;
        text += "\r\n";
        std::string line = text.substr(lineStart);
        // The first 64 lines fill the list; after that each new line replaces a random one.
        if (recent.size() < kRecentLines)
            recent.push_back(std::move(line));
        else
            recent[random.Below(kRecentLines)] = std::move(line);
    }
    // The last line usually overshoots; the cut may fall inside a two-byte character or between CR
    // and LF.
    text.resize(bytes);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> MakeIncompressibleCorpus(size_t bytes)
{
    Random random(0x1C0FFEEu);
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(random.Next() >> 56);
    return out;
}
