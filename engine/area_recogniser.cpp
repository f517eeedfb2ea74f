#include "engine/area_recogniser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frame/byte_scan.h"
#include "frame/cp866.h"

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
const std::string kNoLine;

const std::array<unsigned char, 256>& NormTable() {
    return kNormTable;
}

inline unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}
inline bool IsShade(char c) {
    return U(c) >= 0xB0 && U(c) <= 0xDF;
}

void Trim(std::string& s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    s = s.substr(b, e - b);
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

std::string NormaliseBannerLine(std::string_view raw) {
    std::string out(kTemplateWidth, ' ');
    const auto& t = NormTable();
    for (size_t i = 0; i < kTemplateWidth && i < raw.size(); ++i)
        out[i] = static_cast<char>(t[U(raw[i])]);
    return out;
}

AreaRecogniser::AreaRecogniser() {
    Reset();
}

void AreaRecogniser::Reset() {
    useUser_ = false;
    user_ = {};
    noName_ = 1;
    ClearState();
}

void AreaRecogniser::UseUserTemplate(AreaTemplate t) {
    user_ = std::move(t);
    useUser_ = true;
    ClearState();
}

void AreaRecogniser::UseBuiltIn() {
    useUser_ = false;
    user_ = {};
    ClearState();
}

void AreaRecogniser::ClearState() {
    progress_.assign(useUser_ ? 1 : BuiltInTemplates().size(), Progress{});
    hasPrevious_ = false;
    current_ = 0;
    countdown_ = 0;
}

const std::string& AreaRecogniser::LineOf(size_t t, int k) const {
    const auto& lines = useUser_ ? user_.lines : (*builtIn_)[t].lines;
    size_t i = static_cast<size_t>(k - 1);
    return i < lines.size() ? lines[i] : kNoLine;
}

std::string AreaRecogniser::NoName() {
    return "NoName Area " + std::to_string(noName_++);
}

bool AreaRecogniser::Feed(std::string_view raw, int64_t offset, std::string& name,
                          int64_t& areaOffset) {
    name.clear();
    size_t count = useUser_ ? 1 : builtIn_->size();
    if (countdown_ == 0) {
        // In sticky mode only the current template is ever looked at again.
        size_t from = current_ ? static_cast<size_t>(current_ - 1) : 0;
        size_t to = current_ ? from + 1 : progress_.size();
        for (size_t t = from; t < to; ++t) {
            progress_[t].expect = 1;
            progress_[t].captured.clear();
        }
        countdown_ = static_cast<long>(count);
    }
    raw_ = raw.substr(0, std::min(raw.size(), kTemplateWidth));
    if (hasPrevious_ && SameAsPrevious()) {
        // A repeated top border starts the banner at its last repetition.
        for (auto& p : progress_)
            if (p.expect == 2) p.firstOffset = offset;
        return false;
    }
    hasPrevious_ = true;
    previousLength_ = raw_.size();
    if (previousLength_) std::memcpy(previous_, raw_.data(), previousLength_);
    if (current_ == 0) {
        for (size_t t = 0; t < count; ++t) {
            if (progress_[t].expect == 0) continue;
            if (Handle(t, false, offset, name, areaOffset)) return true;
        }
        return false;
    }
    return Handle(static_cast<size_t>(current_ - 1), true, offset, name, areaOffset);
}

bool AreaRecogniser::SameAsPrevious() const {
    // Equal once normalised: raw bytes that differ must normalise alike, and the longer line's
    // rest must normalise to the padding blank.
    const unsigned char* table = NormTable().data();
    const std::string_view prev(previous_, previousLength_);
    const size_t common = std::min(raw_.size(), prev.size());
    for (size_t i = 0;; ++i) {
        i += frame::FirstDifference(raw_.data() + i, prev.data() + i, common - i);
        if (i >= common) break;
        if (table[U(raw_[i])] != table[U(prev[i])]) return false;
    }
    const std::string_view rest = (raw_.size() > prev.size() ? raw_ : prev).substr(common);
    for (char c : rest)
        if (table[U(c)] != ' ') return false;
    return true;
}

bool AreaRecogniser::Matches(const std::string& tline, std::string& capture) const {
    size_t n = std::min(tline.size(), kTemplateWidth);
    if (tline.size() != kTemplateWidth) return false;
    // The line is normalised on the way (cut or padded to 79): most lines fail on their first
    // fixed column.
    const unsigned char* table = NormTable().data();
    const size_t len = raw_.size();
    for (size_t k = 0; k < n; ++k) {
        char t = tline[k];
        if (t == '?') continue;
        if (t == '@') continue;
        char c = k < len ? static_cast<char>(table[U(raw_[k])]) : ' ';
        if (t == '+') {
            if (c < '0' || c > '9') return false;
            continue;
        }
        if (c != t) return false;
    }
    // The capture keeps case and characters: it reads the line before normalisation.
    capture.clear();
    for (size_t k = 0; k < n; ++k) {
        if (tline[k] != '@') continue;
        char c = k < raw_.size() ? raw_[k] : ' ';
        capture += c == '\0' ? ' ' : c;
    }
    return true;
}

void AreaRecogniser::Complete(size_t t, bool strip, std::string& name) {
    Progress& p = progress_[t];
    name = p.captured;
    Trim(name);
    if (strip) {
        const std::string& s = LineOf(t, p.expect);
        for (size_t i = 1; i < s.size(); ++i) {
            char del = s[i];
            std::string kept;
            for (char c : name)
                if (c != del) kept += c;
            name.swap(kept);
        }
        Trim(name);
    }
    if (name.empty()) name = NoName();
}

bool AreaRecogniser::Handle(size_t t, bool sticky, int64_t offset, std::string& name,
                            int64_t& areaOffset) {
    Progress& p = progress_[t];
    if (p.expect == 1) p.firstOffset = offset;
    int completedOn = p.expect;
    const std::string& tline = LineOf(t, p.expect);
    bool done = false;
    if (tline.empty() || U(tline[0]) == 0x1A) {
        Complete(t, !tline.empty(), name);
        done = true;
    } else {
        std::string capture;
        if (!Matches(tline, capture)) {
            p.expect = 1;
            if (sticky)
                countdown_ = 0;
            else
                --countdown_;
            return false;
        }
        std::string cleaned = CleanCapture(std::move(capture));
        if (!cleaned.empty()) {
            if (cleaned.size() > 80) cleaned.resize(80);
            cleaned[0] = static_cast<char>(frame::UpCase(U(cleaned[0])));
            p.captured = cleaned;
        }
        ++p.expect;
        if (p.expect > static_cast<int>(kTemplateMaxLines)) {
            name = p.captured;
            Trim(name);
            if (name.empty()) name = NoName();
            done = true;
        } else {
            const std::string& next = LineOf(t, p.expect);
            if (next.empty() || U(next[0]) == 0x1A) {
                Complete(t, !next.empty(), name);
                done = true;
            }
        }
    }
    if (!done) return false;
    countdown_ = (sticky && completedOn > 1) ? 5 : 0;
    current_ = static_cast<int>(t) + 1;
    areaOffset = p.firstOffset;
    p.expect = 1;
    p.captured.clear();
    return true;
}

namespace {

// A capture and its upper-cased copy, kept in step: upper-casing maps byte to byte, so every cut,
// erase and trim is made at the same places in both, and the copy is made once.
class CaptureText {
  public:
    explicit CaptureText(std::string& c) : c_(c), u_(frame::UpperCase(c)) {}
    bool StartsWith(std::string_view p) const { return u_.compare(0, p.size(), p) == 0; }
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
    t.CutAt(", ACCESS ", false);
    t.CutAt("ACCESS:", true);
    t.CutAt("ACCESS ", true);
    for (std::string_view p : {"PRIVILEGIE ", "PRIVILEGIE:", "PRIVILEGE:", "SECURITY LEVEL"})
        t.CutAt(p, false);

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
