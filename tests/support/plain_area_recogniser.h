// The area recogniser's rules read plainly, one template and one column at a time, and a pair
// that feeds the same lines to it and to the real recogniser and compares what they say. Used by
// the differential test and the recogniser's fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/area_templates.h"
#include "frame/cp866.h"

namespace tolvane::engine::plain {

// Cuts blanks and tabs, and no other characters, from both ends; a string of nothing else becomes
// empty. In "\t Foo Bar " the text runs from index 2 to 8, so 7 characters stay.
inline void PlainTrim(std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Keeps one State per template. Feed hands a line to Handle for each candidate template; once one
// completes, current_ holds its number, counted from 1, and the others are passed over until
// UseTable sets it back to 0.
class PlainRecogniser {
  public:
    PlainRecogniser() { UseTable(BuiltInTemplates(), false); }

    void UseTable(const std::vector<AreaTemplate>& table, bool resetNames) {
        table_ = table;
        // state_ runs parallel to table_ by index, so both change together. The numbering of
        // nameless areas outlives a change of table unless resetNames asks for a new namer.
        state_.assign(table_.size(), State{});
        hasPrevious_ = false;
        current_ = 0;
        countdown_ = 0;
        if (resetNames) namer_ = AreaRecogniser();
    }
    void Acknowledge() { countdown_ = 0; }
    void ClearPrevious() { hasPrevious_ = false; }
    int CurrentTemplate() const { return current_; }

    bool Feed(std::string_view raw, int64_t offset, std::string& name, int64_t& areaOffset) {
        name.clear();
        // While no template is current, countdown_ falls by one per mismatch, and the reset comes
        // when it stands at exactly 0. Three templates that fail on the same line take it from 3
        // to 0, so the next line starts from fresh states.
        if (countdown_ == 0) {
            for (size_t t = 0; t < table_.size(); ++t)
                if (current_ == 0 || t + 1 == static_cast<size_t>(current_)) state_[t] = {};
            countdown_ = static_cast<long>(table_.size());
        }
        const std::string line = NormaliseBannerLine(raw);
        raw_ = std::string(raw.substr(0, std::min(raw.size(), kTemplateWidth)));
        // A line equal to the one before is not matched again. It moves the start of templates
        // that have matched just their first line: with that line at offsets 10 and 11, the area
        // begins at 11.
        if (hasPrevious_ && line == previous_) {
            for (State& s : state_)
                if (s.expect == 2) s.firstOffset = offset;
            return false;
        }
        hasPrevious_ = true;
        previous_ = line;
        for (size_t t = 0; t < table_.size(); ++t) {
            if (current_ != 0 && t + 1 != static_cast<size_t>(current_)) continue;
            if (Handle(t, line, offset, name, areaOffset)) return true;
        }
        return false;
    }

  private:
    struct State {
        int expect = 1;
        int64_t firstOffset = 0;
        std::string captured;
    };

    // k counts from 1. Past the template's last line the result is an empty string, which Ends
    // takes as the end; it is static because callers hold the reference.
    const std::string& LineOf(size_t t, int k) const {
        static const std::string kNone;
        const auto& lines = table_[t].lines;
        return static_cast<size_t>(k) <= lines.size() ? lines[static_cast<size_t>(k - 1)] : kNone;
    }
    static bool Ends(const std::string& tline) { return tline.empty() || tline[0] == '\x1A'; }

    // The cleaner's counter numbers every NoName area, those of CleanCapture included.
    std::string NoName() { return namer_.CleanCapture("AREA: ,"); }

    // A non-empty strip is a marker followed by the characters to delete from the name. With "[]"
    // after the marker, "[NEWS ]" becomes "NEWS ", hence the second trim.
    std::string Finish(size_t t, const std::string& strip) {
        std::string name = state_[t].captured;
        PlainTrim(name);
        if (!strip.empty()) {
            for (size_t i = 1; i < strip.size(); ++i) std::erase(name, strip[i]);
            PlainTrim(name);
        }
        return name.empty() ? NoName() : name;
    }

    bool Handle(size_t t, const std::string& line, int64_t offset, std::string& name,
                int64_t& areaOffset) {
        State& s = state_[t];
        const bool sticky = current_ != 0;
        if (s.expect == 1) s.firstOffset = offset;
        const int completedOn = s.expect;
        const std::string& tline = LineOf(t, s.expect);
        // True here only for a template with no first line to match, which completes on whatever
        // line comes. Later ends are found below, as soon as the line before them has matched.
        if (Ends(tline)) {
            name = Finish(t, tline);
        } else {
            // A template line of any other length matches nothing. line is indexed without a
            // bounds check, so it must cover the full width; raw_ may be shorter and then reads as
            // blanks.
            bool match = tline.size() == kTemplateWidth;
            std::string capture;
            for (size_t k = 0; match && k < kTemplateWidth; ++k) {
                if (tline[k] == '@') {
                    const char c = k < raw_.size() ? raw_[k] : ' ';
                    capture += c == '\0' ? ' ' : c;
                } else if (tline[k] == '+') {
                    match = line[k] >= '0' && line[k] <= '9';
                } else if (tline[k] != '?') {
                    match = line[k] == tline[k];
                }
            }
            if (!match) {
                // Only the position goes back; text captured so far stays in the state until
                // something else replaces or clears it.
                s.expect = 1;
                countdown_ = sticky ? 0 : countdown_ - 1;
                return false;
            }
            std::string cleaned = namer_.CleanCapture(capture);
            if (!cleaned.empty()) {
                cleaned.resize(std::min<size_t>(cleaned.size(), 80));
                cleaned[0] =
                    static_cast<char>(frame::UpCase(static_cast<unsigned char>(cleaned[0])));
                s.captured = cleaned;
            }
            ++s.expect;
            const std::string& next = LineOf(t, s.expect);
            if (s.expect > static_cast<int>(kTemplateMaxLines))
                name = Finish(t, "");
            else if (Ends(next))
                name = Finish(t, next);
            else
                return false;
        }
        // The first area found leaves 0. A later one from a template of two or more lines leaves
        // 5, which stands until Acknowledge or a mismatch sets 0.
        countdown_ = sticky && completedOn > 1 ? 5 : 0;
        current_ = static_cast<int>(t) + 1;
        areaOffset = s.firstOffset;
        s.expect = 1;
        s.captured.clear();
        return true;
    }

    std::vector<AreaTemplate> table_;
    std::vector<State> state_;
    AreaRecogniser namer_;  // its CleanCapture and its NoName numbers
    std::string previous_, raw_;
    bool hasPrevious_ = false;
    int current_ = 0;
    long countdown_ = 0;
};

struct Pair {
    AreaRecogniser fast;
    PlainRecogniser plain;
    int64_t offset = 0;
    int64_t areas = 0;

    void UseUser(const AreaTemplate& t) {
        fast.UseUserTemplate(t);
        plain.UseTable({t}, false);
    }
    void UseBuiltIn() {
        fast.UseBuiltIn();
        plain.UseTable(BuiltInTemplates(), false);
    }
    void Reset() {
        fast.Reset();
        plain.UseTable(BuiltInTemplates(), true);
    }
    void Entry() {
        fast.ClearPrevious();
        plain.ClearPrevious();
    }
    std::string failure;  // the first line on which they parted

    // Feeds one line to both; false when they part.
    bool Feed(const std::string& raw, bool acknowledge = true) {
        // The name starts as "stale" so that a recogniser which leaves it untouched on a miss
        // shows up in the comparison; the offset counts only on a find.
        auto result = [&](auto& r) {
            std::string name = "stale";
            int64_t at = -1;
            const bool found = r.Feed(raw, offset, name, at);
            if (found && acknowledge) r.Acknowledge();
            return std::to_string(found) + " [" + name + "] at " + std::to_string(found ? at : -1) +
                   " style " + std::to_string(r.CurrentTemplate());
        };
        const std::string a = result(fast), b = result(plain);
        if (a != b && failure.empty())
            failure = "line " + std::to_string(offset) + " [" + raw + "]: " + a + " against " + b;
        ++offset;
        areas += a[0] == '1';
        return a == b;
    }
};

}  // namespace tolvane::engine::plain
