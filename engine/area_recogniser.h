// The area banner recogniser: feeds the raw lines that are not file entries through the banner
// templates and reports each banner's cleaned area name and the offset of its first line.
//
// Until a template completes, every template of the table is tried on each line (scan mode);
// after that only the template that completed (sticky mode). A line equal to the previous
// normalised line is swallowed. Pure: no files, no settings.
#pragma once

#include <cstdint>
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
    void Acknowledge() { countdown_ = 0; }
    // Forgets the previous line (after a file entry, or while detection is off).
    void ClearPrevious() { hasPrevious_ = false; }

    // Cleans the characters one template line captured; empty when nothing is to be stored.
    // Takes a "NoName Area n" number when the cleaned text ends up empty.
    std::string CleanCapture(std::string c);

    // 1-based number of the sticky template, 0 in scan mode.
    int CurrentTemplate() const { return current_; }

  private:
    struct Progress {
        int expect = 1;  // 1-8: the template line expected next
        int64_t firstOffset = 0;
        std::string captured;
    };

    const std::string& LineOf(size_t t, int k) const;  // empty past the end
    bool Handle(size_t t, bool sticky, int64_t offset, std::string& name, int64_t& areaOffset);
    bool Matches(const std::string& tline, std::string& capture) const;
    // The line being fed equals the previous one once both are normalised.
    bool SameAsPrevious() const;
    void Complete(size_t t, bool strip, std::string& name);
    std::string NoName();
    void ClearState();

    const std::vector<AreaTemplate>* builtIn_ = &BuiltInTemplates();
    AreaTemplate user_;
    bool useUser_ = false;
    std::vector<Progress> progress_;
    // The previous line fed, as it came (at most 79 characters); compared normalised.
    char previous_[kTemplateWidth];
    size_t previousLength_ = 0;
    bool hasPrevious_ = false;
    std::string_view raw_;  // the line being fed, at most 79 characters
    int current_ = 0;
    long countdown_ = 0;
    uint32_t noName_ = 1;
};

}  // namespace tolvane::engine
