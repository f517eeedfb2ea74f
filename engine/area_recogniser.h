// The area banner recogniser: feeds the raw lines that are not file entries through the banner
// templates and reports each banner's cleaned area name and the offset of its first line.
//
// Until a template completes, every template of the table is tried on each line (scan mode);
// after that only the template that completed (sticky mode). A line equal to the previous
// normalised line is swallowed. Pure: no files, no settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/area_templates.h"

namespace tolvane::engine {

// The line as templates see it: cut or padded to 79, NUL -> space, the frame and box characters
// (! + - | B3-DF FE) -> '*', upper case.
std::string NormaliseBannerLine(std::string_view raw);

class AreaRecogniser {
  public:
    AreaRecogniser();

    // Back to the built-in table with all state cleared (NoName numbering starts at 1).
    void Reset();
    // The user template replaces the whole table (state cleared) until UseBuiltIn.
    void UseUserTemplate(AreaTemplate t);
    void UseBuiltIn();

    // Feeds one raw line. True when it completes a banner: `name` is the area name and
    // `areaOffset` the offset of the banner's first line.
    bool Feed(std::string_view raw, int64_t offset, std::string& name, int64_t& areaOffset);
    // The caller took the area: every template starts afresh on the next line.
    void Acknowledge() {
        countdown_ = 0;
        resting_ = nullptr;
    }
    // Forgets the previous line (after a file entry, or while detection is off).
    void ClearPrevious() { hasPrevious_ = false; }

    // Cleans the characters one template line captured; empty when nothing is to be stored.
    // Takes a "NoName Area n" number when the cleaned text ends up empty.
    std::string CleanCapture(std::string c);

    // 1-based number of the sticky template, 0 in scan mode.
    int CurrentTemplate() const { return current_; }

    // The templates made ready for matching (built once for the built-in table), and the column
    // of a template line that is looked at first.
    struct Table;
    struct Lead;

  private:
    struct Progress {
        int expect = 1;  // 1-8: the template line expected next
        int64_t firstOffset = 0;
        std::string captured;
    };

    // Feed once the line is cut to 79: after a line that it may repeat, after none.
    bool FeedAfterLine(std::string_view raw, int64_t offset, std::string& name,
                       int64_t& areaOffset);
    bool FeedNewLine(std::string_view raw, int64_t offset, std::string& name, int64_t& areaOffset);
    // Every template of the table is tried on the line; the ones that cannot match it are
    // counted off together.
    bool Scan(std::string_view raw, int64_t offset, std::string& name, int64_t& areaOffset);
    // The sticky template on a line that passed its lead column: the last column, then the rest.
    bool Sticky(std::string_view raw, int64_t offset, std::string& name, int64_t& areaOffset);
    struct Line;  // the line being fed
    bool Handle(size_t t, bool sticky, Line& line);
    // Template t fails on the line: it waits for its first line again. In sticky mode the next
    // line restarts it (a no-op, left out, when it has not matched since it last started afresh).
    void Fail(size_t t, bool sticky) {
        progress_[t].expect = 1;
        advanced_ &= ~(uint64_t{1} << t);
        if (!sticky)
            --countdown_;
        else if (touched_ >> t & 1)
            countdown_ = 0;
    }
    // The templates of fresh_ that matched a line since they last started afresh do so again.
    void Restart();
    // The line being fed, cut to its length without its blank end, equals as much of the previous
    // one once both are normalised.
    bool SameAsPrevious(std::string_view raw) const;
    void Complete(size_t t, std::string_view strip, std::string& name);
    std::string NoName();
    void ClearState();

    std::shared_ptr<const Table> table_;
    std::vector<Progress> progress_;
    // Bit t: template t expects a line after its first (advanced_), or may hold anything but
    // the fresh state (touched_: it matched a line since it last started afresh).
    uint64_t advanced_ = 0;
    uint64_t touched_ = 0;
    // The templates that start afresh when the countdown runs out: all of them in scan mode,
    // the current one in sticky mode.
    uint64_t fresh_ = 0;
    const Lead* stickyLeads_ = nullptr;  // the lead columns of the sticky template's lines
    // Set while the sticky template rests at its first line, untouched since it last started
    // afresh, and the countdown runs (a line that fails this lead column changes nothing).
    const Lead* resting_ = nullptr;
    long count_ = 0;  // templates in the table
    // The previous line fed, as it came (at most 79 characters); compared normalised.
    char previous_[kTemplateWidth];
    size_t previousLength_ = 0;
    bool hasPrevious_ = false;
    // The previous line was not kept: it failed the lead column of a sticky template resting at
    // its first line (which it left as it was).
    bool previousFailedLead_ = false;
    int current_ = 0;
    long countdown_ = 0;
    uint32_t noName_ = 1;
};

}  // namespace tolvane::engine
