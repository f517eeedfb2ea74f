#include "engine/area_recogniser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frame/byte_scan.h"
#include "frame/cp866.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::engine {
namespace {

std::array<unsigned char, 256> MakeNormTable() {
    std::array<unsigned char, 256> t{};
    const unsigned char* up = frame::UpCaseTable();
    for (int c = 0; c < 256; ++c) {
        unsigned char v = static_cast<unsigned char>(c);
        if (c == 0)
            v = ' ';
        else if (c == '!' || c == '+' || c == '-' || c == '|' || (c >= 0xB3 && c <= 0xDF) ||
                 c == 0xFE)
            v = '*';
        else
            v = up[c];
        t[c] = v;
    }
    return t;
}

// Built when the program starts, so that the line-by-line callers pay no first-use check.
const std::array<unsigned char, 256> kNormTable = MakeNormTable();

const std::array<unsigned char, 256>& NormTable() {
    return kNormTable;
}

inline unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}
inline bool IsShade(char c) {
    return U(c) >= 0xB0 && U(c) <= 0xDF;
}

// Whether the 8 bytes before `end` are all plain blanks (a capture's or a line's blank end).
inline bool EightBlanksBefore(const char* end) {
    uint64_t w;
    std::memcpy(&w, end - 8, 8);
    return w == 0x2020202020202020;
}

void Trim(std::string& s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    size_t e = s.size();
    while (e >= b + 8 && EightBlanksBefore(s.data() + e)) e -= 8;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    s.erase(e);
    s.erase(0, b);
}

bool IsNumber(std::string s) {
    Trim(s);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool InRange(char c, char lo, char hi) {
    return c >= lo && c <= hi;
}

}  // namespace

namespace {

// The normalised form of raw (at most kTemplateWidth bytes) into out[0, raw.size()). Sixteen
// bytes a step where they are all ASCII (the last step overlaps the one before it), where the
// table changes only NUL, the four frame characters and the lower-case letters; through the
// table elsewhere.
void NormaliseInto(unsigned char* out, std::string_view raw) {
    const size_t n = raw.size();
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        const auto splat = [](char c) { return _mm_set1_epi8(c); };
        for (size_t at = 0;; at = std::min(at + 16, n - 16)) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + at));
            if (_mm_movemask_epi8(v) != 0) {
                for (size_t k = at; k < at + 16; ++k) out[k] = kNormTable[U(raw[k])];
            } else {
                const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, splat('a' - 1)),
                                                    _mm_cmplt_epi8(v, splat('z' + 1)));
                const __m128i upper = _mm_sub_epi8(v, _mm_and_si128(lower, splat(0x20)));
                const __m128i star = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(v, splat('!')), _mm_cmpeq_epi8(v, splat('+'))),
                    _mm_or_si128(_mm_cmpeq_epi8(v, splat('-')), _mm_cmpeq_epi8(v, splat('|'))));
                const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
                const __m128i other = _mm_andnot_si128(_mm_or_si128(star, nul), upper);
                const __m128i out16 = _mm_or_si128(
                    other,
                    _mm_or_si128(_mm_and_si128(star, splat('*')), _mm_and_si128(nul, splat(' '))));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), out16);
            }
            if (at + 16 >= n) break;
        }
        i = n;
    }
#endif
    for (; i < n; ++i) out[i] = kNormTable[U(raw[i])];
}

}  // namespace

std::string NormaliseBannerLine(std::string_view raw) {
    std::string out(kTemplateWidth, ' ');
    NormaliseInto(reinterpret_cast<unsigned char*>(out.data()),
                  raw.substr(0, std::min(raw.size(), kTemplateWidth)));
    return out;
}

// The columns of a template line looked at before anything else: the lead column, the first that
// must hold more than a blank (where blank and indented lines fail at once), else the first that
// must hold a blank; then the last that must hold more than a blank (text lines are short, borders
// full width), else the last that must hold a blank.
struct AreaRecogniser::Lead {
    uint8_t col = 0;
    unsigned char ch = 0;
    uint8_t lastCol = 0;
    unsigned char lastCh = 0;
    bool any = true;  // no column must hold one character (or the line ends the template)

    // False when the line cannot match: the lead column, the last column.
    bool FirstHolds(std::string_view raw) const;
    bool LastHolds(std::string_view raw) const;
};

namespace {

enum class LineKind : uint8_t {
    kMatch,  // a line of 79 columns to match
    kEnd,    // empty: the template ends before it
    kStrip,  // the template ends; the characters after the 1A byte are deleted from the name
    kNever,  // a line of another width: it matches nothing
};

// The normalised line is compared 8 columns a word: 79 columns and a pad.
constexpr size_t kWords = 10;

// One template line made ready for matching.
struct TemplateLine {
    LineKind kind = LineKind::kEnd;
    // Where mask has FF the normalised line must hold the byte of want.
    uint64_t want[kWords] = {};
    uint64_t mask[kWords] = {};
    std::vector<uint8_t> digits;  // '+' columns
    // The '@' columns as runs: first column and length.
    std::vector<std::pair<uint8_t, uint8_t>> names;
    size_t nameColumns = 0;
    std::string strip;          // kStrip: the line, 1A first
    AreaRecogniser::Lead lead;  // looked at before the line is normalised

    bool Ends() const { return kind == LineKind::kEnd || kind == LineKind::kStrip; }
};

// The normalised character in a column of the line; blank past its end.
inline unsigned char At(std::string_view raw, size_t col) {
    return col < raw.size() ? kNormTable[U(raw[col])] : ' ';
}

}  // namespace

inline bool AreaRecogniser::Lead::FirstHolds(std::string_view raw) const {
    return any || At(raw, col) == ch;
}

inline bool AreaRecogniser::Lead::LastHolds(std::string_view raw) const {
    return any || At(raw, lastCol) == lastCh;
}

namespace {

// The length of s[0, n) without the end that normalises to blanks, 8 plain blanks a step first.
inline size_t Unpadded(const char* s, size_t n) {
    while (n >= 8 && EightBlanksBefore(s + n)) n -= 8;
    while (n && kNormTable[U(s[n - 1])] == ' ') --n;
    return n;
}

// Copies n bytes (at most 79) in a few moves of 32, 16 or 8 bytes that overlap: a general copy
// of a short line would start a string instruction. From 32 bytes on, three moves at the start,
// the middle and the end cover any length up to 96, with no branch on it.
inline void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 32) {
        const size_t middle = (n - 32) / 2;
        std::memcpy(to, from, 32);
        std::memcpy(to + middle, from + middle, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

TemplateLine MakeTemplateLine(const std::string& text, AreaRecogniser::Lead& lead) {
    TemplateLine l;
    lead = {};
    if (text.empty()) return l;
    if (U(text[0]) == 0x1A) {
        l.kind = LineKind::kStrip;
        l.strip = text;
        return l;
    }
    if (text.size() != kTemplateWidth) {
        l.kind = LineKind::kNever;
        return l;
    }
    l.kind = LineKind::kMatch;
    unsigned char want[kWords * 8] = {}, mask[kWords * 8] = {};
    size_t first = kTemplateWidth, firstFull = kTemplateWidth, last = 0, lastFull = 0;
    // A run of one character at a time: a template line is a few runs.
    for (size_t k = 0, end; k < kTemplateWidth; k = end) {
        const unsigned char c = U(text[k]);
        for (end = k + 1; end < kTemplateWidth && U(text[end]) == c;) ++end;
        const auto col = static_cast<uint8_t>(k), length = static_cast<uint8_t>(end - k);
        if (c == '@') {
            l.names.emplace_back(col, length);
            l.nameColumns += length;
        } else if (c == '+') {
            for (size_t i = k; i < end; ++i) l.digits.push_back(static_cast<uint8_t>(i));
        } else if (c != '?') {
            std::memset(want + k, c, length);
            std::memset(mask + k, 0xFF, length);
            first = std::min(first, k);
            last = end - 1;
            if (c != ' ') {
                firstFull = std::min(firstFull, k);
                lastFull = end - 1;
            }
        }
    }
    if (first < kTemplateWidth) {
        const bool full = firstFull < kTemplateWidth;
        lead.col = static_cast<uint8_t>(full ? firstFull : first);
        lead.lastCol = static_cast<uint8_t>(full ? lastFull : last);
        lead.ch = want[lead.col];
        lead.lastCh = want[lead.lastCol];
        lead.any = false;
    }
    l.lead = lead;
    std::memcpy(l.want, want, sizeof want);
    std::memcpy(l.mask, mask, sizeof mask);
    return l;
}

}  // namespace

// The line being fed, normalised when a template line is matched against it.
struct AreaRecogniser::Line {
    Line(std::string_view r, int64_t at, std::string& n, int64_t& areaAt)
        : raw(r), offset(at), name(n), areaOffset(areaAt) {}

    std::string_view raw;  // at most 79 characters
    int64_t offset;
    std::string& name;
    int64_t& areaOffset;
    bool normalised = false;
    alignas(8) unsigned char norm[kWords * 8];

    bool Matches(const TemplateLine& l) {
        if (l.kind != LineKind::kMatch) return false;
        if (!l.lead.FirstHolds(raw) || !l.lead.LastHolds(raw)) return false;
        if (!normalised) {
            NormaliseInto(norm, raw);
            std::memset(norm + raw.size(), ' ', sizeof norm - raw.size());
            normalised = true;
        }
        for (size_t w = 0; w < kWords; ++w) {
            uint64_t v;
            std::memcpy(&v, norm + w * 8, 8);
            if ((v ^ l.want[w]) & l.mask[w]) return false;
        }
        for (uint8_t col : l.digits)
            if (norm[col] < '0' || norm[col] > '9') return false;
        return true;
    }

    // The name columns as they stand in the line (case and characters kept, NUL as a blank).
    std::string Capture(const TemplateLine& l) const {
        std::string c;
        c.reserve(l.nameColumns);
        for (const auto& [from, length] : l.names) {
            const size_t have = from < raw.size() ? std::min<size_t>(length, raw.size() - from) : 0;
            c.append(raw.data() + from, have);
            c.append(length - have, ' ');
        }
        if (c.find('\0') != std::string::npos) std::replace(c.begin(), c.end(), '\0', ' ');
        return c;
    }
};

struct AreaRecogniser::Table {
    std::vector<std::array<TemplateLine, kTemplateMaxLines>> templates;
    std::vector<std::array<AreaRecogniser::Lead, kTemplateMaxLines>> leads;
    uint64_t all = 0;  // a bit for every template
    // Scan mode: bit t of firstLine[i][b] is set when the byte b in column probes[i] leaves the
    // first line of template t free to match (always for a first line that ends the template).
    std::vector<uint8_t> probes;
    std::vector<std::array<uint64_t, 256>> firstLine;
};

namespace {

// The masks hold a bit per template: the built-in table has 49, a user template is one.
constexpr size_t kMaxTemplates = 64;

std::shared_ptr<const AreaRecogniser::Table> MakeTable(const std::vector<AreaTemplate>& from) {
    auto table = std::make_shared<AreaRecogniser::Table>();
    const size_t count = std::min(from.size(), kMaxTemplates);
    table->templates.resize(count);
    table->leads.resize(count);
    for (size_t t = 0; t < count; ++t)
        for (size_t k = 0; k < kTemplateMaxLines && k < from[t].lines.size(); ++k)
            table->templates[t][k] = MakeTemplateLine(from[t].lines[k], table->leads[t][k]);
    table->all = count == kMaxTemplates ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    // The lead columns of the first lines, then (for a table of many) columns that text and
    // blank lines seldom share with a border line.
    auto probe = [&](uint8_t col) {
        if (std::find(table->probes.begin(), table->probes.end(), col) == table->probes.end())
            table->probes.push_back(col);
    };
    for (const auto& leads : table->leads)
        if (!leads[0].any) probe(leads[0].col);
    if (count > 1)
        for (uint8_t col : {78, 40, 60, 20})
            if (table->probes.size() < 8) probe(col);
    for (uint8_t col : table->probes) {
        // The templates free whatever the byte, free on a digit, free on one normalised byte.
        uint64_t any = 0, digit = 0;
        std::array<uint64_t, 256> on{};
        for (size_t t = 0; t < count; ++t) {
            const TemplateLine& l = table->templates[t][0];
            const unsigned char want = l.kind == LineKind::kMatch ? U(from[t].lines[0][col]) : 0;
            if (l.Ends() || want == '?' || want == '@')
                any |= uint64_t{1} << t;
            else if (want == '+')
                digit |= uint64_t{1} << t;
            else if (l.kind == LineKind::kMatch)
                on[want] |= uint64_t{1} << t;
        }
        auto& masks = table->firstLine.emplace_back();
        for (size_t b = 0; b < 256; ++b) {
            const unsigned char c = kNormTable[b];
            masks[b] = any | on[c] | (c >= '0' && c <= '9' ? digit : 0);
        }
    }
    return table;
}

const std::shared_ptr<const AreaRecogniser::Table>& BuiltInTable() {
    static const std::shared_ptr<const AreaRecogniser::Table> table = MakeTable(BuiltInTemplates());
    return table;
}

}  // namespace

AreaRecogniser::AreaRecogniser() {
    Reset();
}

void AreaRecogniser::Reset() {
    noName_ = 1;
    UseBuiltIn();
}

void AreaRecogniser::UseUserTemplate(AreaTemplate t) {
    table_ = MakeTable({std::move(t)});
    ClearState();
}

void AreaRecogniser::UseBuiltIn() {
    table_ = BuiltInTable();
    ClearState();
}

void AreaRecogniser::ClearState() {
    count_ = static_cast<long>(table_->templates.size());
    progress_.assign(table_->templates.size(), Progress{});
    advanced_ = touched_ = 0;
    fresh_ = table_->all;
    hasPrevious_ = false;
    current_ = 0;
    stickyLeads_ = nullptr;
    resting_ = nullptr;
    countdown_ = 0;
}

std::string AreaRecogniser::NoName() {
    return "NoName Area " + std::to_string(noName_++);
}

void AreaRecogniser::Restart() {
    for (uint64_t m = touched_ & fresh_; m; m &= m - 1) {
        Progress& p = progress_[static_cast<size_t>(__builtin_ctzll(m))];
        p.expect = 1;
        p.captured.clear();
    }
    touched_ &= ~fresh_;
    advanced_ &= ~fresh_;
}

bool AreaRecogniser::Feed(std::string_view raw, int64_t offset, std::string& name,
                          int64_t& areaOffset) {
    // The common line takes no call but the last one, so that it saves and restores nothing.
    name.clear();
    // A sticky template resting at its first line: a line that fails its lead column leaves
    // everything as it is (see FeedNewLine), with no other look at it.
    if (resting_ && !resting_->FirstHolds(raw.substr(0, std::min(raw.size(), kTemplateWidth)))) {
        hasPrevious_ = previousFailedLead_ = true;
        return false;
    }
    resting_ = nullptr;
    if (countdown_ == 0) {
        // Every template (in sticky mode the current one) starts afresh; one that has not
        // matched a line since it last did is fresh already.
        if (touched_ & fresh_) Restart();
        countdown_ = count_;
    }
    raw = raw.substr(0, std::min(raw.size(), kTemplateWidth));
    if (hasPrevious_) return FeedAfterLine(raw, offset, name, areaOffset);
    return FeedNewLine(raw, offset, name, areaOffset);
}

[[gnu::noinline]] bool AreaRecogniser::FeedAfterLine(std::string_view raw, int64_t offset,
                                                     std::string& name, int64_t& areaOffset) {
    // Lines that normalise alike have the same length without the end that normalises to blanks
    // (the padding): most lines differ there already.
    // A previous line that failed the lead column a resting sticky template looks at is not
    // kept: a line this one repeats fails there too and is left alone whether swallowed or not,
    // and a line that passes there differs from it.
    if (previousFailedLead_) return FeedNewLine(raw, offset, name, areaOffset);
    const size_t length = Unpadded(raw.data(), raw.size());
    if (length == Unpadded(previous_, previousLength_) && SameAsPrevious(raw.substr(0, length))) {
        // A repeated top border starts the banner at its last repetition.
        for (uint64_t m = advanced_; m; m &= m - 1) {
            Progress& p = progress_[static_cast<size_t>(__builtin_ctzll(m))];
            if (p.expect == 2) p.firstOffset = offset;
        }
        return false;
    }
    return FeedNewLine(raw, offset, name, areaOffset);
}

inline bool AreaRecogniser::FeedNewLine(std::string_view raw, int64_t offset, std::string& name,
                                        int64_t& areaOffset) {
    hasPrevious_ = true;
    if (current_ != 0) {
        // Sticky mode: most lines fail on the lead column of the line the template expects.
        const size_t t = static_cast<size_t>(current_ - 1);
        const int expect = progress_[t].expect;
        if (!stickyLeads_[expect - 1].FirstHolds(raw)) {
            // A template resting at its first line, untouched since it last started afresh,
            // stays as it is: the line need not be kept for the repeat test (FeedAfterLine).
            previousFailedLead_ = expect == 1 && !(touched_ >> t & 1);
            if (previousFailedLead_) {
                resting_ = stickyLeads_;
            } else {
                previousLength_ = raw.size();
                CopyShort(previous_, raw.data(), raw.size());
            }
            Fail(t, true);
            return false;
        }
    }
    previousFailedLead_ = false;
    previousLength_ = raw.size();
    CopyShort(previous_, raw.data(), raw.size());
    if (current_ == 0) return Scan(raw, offset, name, areaOffset);
    return Sticky(raw, offset, name, areaOffset);
}

[[gnu::noinline]] bool AreaRecogniser::Sticky(std::string_view raw, int64_t offset,
                                              std::string& name, int64_t& areaOffset) {
    const size_t t = static_cast<size_t>(current_ - 1);
    if (!stickyLeads_[progress_[t].expect - 1].LastHolds(raw)) {
        Fail(t, true);
        return false;
    }
    Line line(raw, offset, name, areaOffset);
    return Handle(t, true, line);
}

[[gnu::noinline]] bool AreaRecogniser::Scan(std::string_view raw, int64_t offset, std::string& name,
                                            int64_t& areaOffset) {
    // A template past its first line is always tried; one at its first line only when the line
    // leaves it free in every probe column. The others fail on it, all counted at once.
    const Table& table = *table_;
    uint64_t free = table.all;
    for (size_t i = 0; i < table.probes.size(); ++i) {
        const size_t col = table.probes[i];
        free &= table.firstLine[i][col < raw.size() ? U(raw[col]) : U(' ')];
    }
    uint64_t tried = free | advanced_;
    countdown_ -= __builtin_popcountll(table.all & ~tried);
    Line line(raw, offset, name, areaOffset);
    for (; tried; tried &= tried - 1)
        if (Handle(static_cast<size_t>(__builtin_ctzll(tried)), false, line)) return true;
    return false;
}

[[gnu::noinline]] bool AreaRecogniser::SameAsPrevious(std::string_view raw) const {
    // Bytes that differ must normalise alike.
    const unsigned char* table = NormTable().data();
    for (size_t i = 0;; ++i) {
        i += frame::FirstDifference(raw.data() + i, previous_ + i, raw.size() - i);
        if (i >= raw.size()) return true;
        if (table[U(raw[i])] != table[U(previous_[i])]) return false;
    }
}

void AreaRecogniser::Complete(size_t t, std::string_view strip, std::string& name) {
    name = progress_[t].captured;
    Trim(name);
    if (!strip.empty()) {
        for (char del : strip.substr(1)) std::erase(name, del);
        Trim(name);
    }
    if (name.empty()) name = NoName();
}

[[gnu::noinline]] bool AreaRecogniser::Handle(size_t t, bool sticky, Line& line) {
    Progress& p = progress_[t];
    if (p.expect == 1) p.firstOffset = line.offset;
    const int completedOn = p.expect;
    const auto& lines = table_->templates[t];
    const TemplateLine& tline = lines[static_cast<size_t>(p.expect - 1)];
    const uint64_t bit = uint64_t{1} << t;
    if (tline.Ends()) {
        Complete(t, tline.strip, line.name);
    } else {
        if (!line.Matches(tline)) {
            Fail(t, sticky);
            return false;
        }
        touched_ |= bit;
        std::string cleaned = CleanCapture(line.Capture(tline));
        if (!cleaned.empty()) {
            if (cleaned.size() > 80) cleaned.resize(80);
            cleaned[0] = static_cast<char>(frame::UpCase(U(cleaned[0])));
            p.captured = std::move(cleaned);
        }
        ++p.expect;
        advanced_ |= bit;
        if (p.expect > static_cast<int>(kTemplateMaxLines)) {
            Complete(t, {}, line.name);
        } else {
            const TemplateLine& next = lines[static_cast<size_t>(p.expect - 1)];
            if (!next.Ends()) return false;
            Complete(t, next.strip, line.name);
        }
    }
    countdown_ = (sticky && completedOn > 1) ? 5 : 0;
    current_ = static_cast<int>(t) + 1;
    stickyLeads_ = table_->leads[t].data();
    fresh_ = bit;
    line.areaOffset = p.firstOffset;
    p.expect = 1;
    p.captured.clear();
    advanced_ &= ~bit;
    touched_ &= ~bit;
    return true;
}

namespace {

// A capture and its upper-cased copy, kept in step: upper-casing maps byte to byte, so every cut,
// erase and trim is made at the same places in both, and the copy is made once.
class CaptureText {
  public:
    explicit CaptureText(std::string& c) : c_(c), u_(frame::UpperCase(c)) {}
    bool StartsWith(std::string_view p) const { return u_.compare(0, p.size(), p) == 0; }
    bool Contains(std::string_view p) const { return u_.find(p) != std::string::npos; }
    // Cuts at an occurrence of `pattern` (upper case) in the upper-cased text.
    void CutAt(std::string_view pattern, bool last) {
        const size_t p = last ? u_.rfind(pattern) : u_.find(pattern);
        if (p != std::string::npos) {
            c_.resize(p);
            u_.resize(p);
        }
    }
    void EraseFront(size_t n) {
        c_.erase(0, n);
        u_.erase(0, n);
    }
    void Trim() {
        size_t b = 0;
        while (b < c_.size() && (c_[b] == ' ' || c_[b] == '\t')) ++b;
        size_t e = c_.size();
        while (e > b && (c_[e - 1] == ' ' || c_[e - 1] == '\t')) --e;
        c_.resize(e);
        u_.resize(e);
        EraseFront(b);
    }

  private:
    std::string& c_;
    std::string u_;
};

}  // namespace

std::string AreaRecogniser::CleanCapture(std::string c) {
    if (c.empty()) return {};
    if (IsShade(c[0])) c[0] = ' ';
    Trim(c);
    for (char& ch : c)
        if (ch == '_') ch = ' ';
    if (c.empty()) return {};

    CaptureText t(c);
    // Each group of cuts only where the text holds what all of them hold.
    if (t.Contains("ACCESS")) {
        t.CutAt(", ACCESS ", false);
        t.CutAt("ACCESS:", true);
        t.CutAt("ACCESS ", true);
    }
    if (t.Contains("PRIVILEG"))
        for (std::string_view p : {"PRIVILEGIE ", "PRIVILEGIE:", "PRIVILEGE:"}) t.CutAt(p, false);
    t.CutAt("SECURITY LEVEL", false);

    if (t.StartsWith("AREA ")) {
        std::string cols = c.substr(5, 10);
        size_t dash = cols.find('-');
        if (dash != std::string::npos && IsNumber(cols.substr(0, dash))) {
            t.EraseFront(5 + dash + 1);
            t.Trim();
        }
    }
    if (t.StartsWith("AREA : "))
        t.EraseFront(7);
    else if (t.StartsWith("AREA: "))
        t.EraseFront(6);

    if (t.StartsWith("(FE) ") || t.StartsWith("[FE] ")) {
        t.EraseFront(5);
        t.Trim();
    } else if (t.StartsWith("FE: ") || t.StartsWith("FE. ")) {
        t.EraseFront(4);
        t.Trim();
    }

    if (t.StartsWith("FILEECHO") && c.size() > 8 &&
        (c[8] == ' ' || InRange(c[8], '!', '/') || InRange(c[8], ':', '>'))) {
        t.EraseFront(9);
        if (!c.empty() && (c[0] == ' ' || InRange(c[0], '!', '\'') || InRange(c[0], '*', '/') ||
                           InRange(c[0], ':', '>')))
            t.EraseFront(1);
    }

    if (t.StartsWith("[FILEECHO]") || t.StartsWith("[FILELIST]")) {
        t.EraseFront(10);
        t.Trim();
    } else {
        t.CutAt("[FILEECHO]", false);
        t.Trim();
        t.CutAt("[FILELIST]", false);
        t.Trim();
    }

    // Trailing separators and shading, with the blanks between them.
    while (!c.empty() && (c.back() == ',' || c.back() == '-' || IsShade(c.back()) ||
                          c.back() == ' ' || c.back() == '\t'))
        c.pop_back();
    Trim(c);

    size_t colon = c.find(':');
    if (colon != std::string::npos && IsNumber(c.substr(0, colon))) {
        c.erase(0, colon + 1);
        Trim(c);
    }
    size_t dot = c.find(". ");
    if (dot != std::string::npos && IsNumber(c.substr(0, dot))) {
        c.erase(0, dot + 2);
        Trim(c);
    }
    if (c.empty()) c = NoName();
    if (c.size() > 80) c.resize(80);
    return c;
}

}  // namespace tolvane::engine
