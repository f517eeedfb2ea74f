/*
 * Matches file names against masks by one of two methods, chosen by the shape of the name and not
 * of the mask. MatchesMaskList cuts a list at its commas and gives each piece to MatchesMask,
 * which trims it, splits name and mask at their last dots and compares the halves separately.
 * Short names are compared as blank-padded fields of fixed width, others by Glob, and both halves
 * must match.
 */
#include "frame/mask.h"

#include <string>

#include "frame/cp866.h"
#include "frame/strings.h"

namespace tolvane::frame {
namespace {

struct Parts {
    std::string_view name, extension;
    bool dotted = false;
};

Parts Split(std::string_view s) {
    size_t dot = s.find_last_of('.');
    if (dot == std::string_view::npos) return {s, {}, false};
    return {s.substr(0, dot), s.substr(dot + 1), true};
}

// ".profile" has an empty name part and "a.b.c" keeps a dot in its name part, so both go to Glob.
bool FitsDos(const Parts& p) {
    return !p.name.empty() && p.name.size() <= 8 && p.extension.size() <= 3 &&
           p.name.find('.') == std::string_view::npos;
}

std::string DosField(std::string_view s, size_t width) {
    std::string out(width, ' ');
    for (size_t i = 0; i < width && i < s.size(); ++i)
        out[i] = static_cast<char>(UpCase(static_cast<unsigned char>(s[i])));
    return out;
}

std::string DosMaskField(std::string_view s, size_t width) {
    std::string out(width, ' ');
    for (size_t i = 0; i < width && i < s.size(); ++i) {
        if (s[i] == '*') {
            for (size_t k = i; k < width; ++k) out[k] = '?';
            break;
        }
        out[i] = static_cast<char>(UpCase(static_cast<unsigned char>(s[i])));
    }
    return out;
}

// Both strings must have the same width, because the loop is bounded by the name alone.
bool DosFieldMatches(const std::string& name, const std::string& mask) {
    for (size_t i = 0; i < name.size(); ++i)
        if (mask[i] != '?' && mask[i] != name[i]) return false;
    return true;
}

// Glob match without regard to case: '*' any run, '?' one character or nothing at the end.
bool Glob(std::string_view text, std::string_view mask) {
    size_t t = 0, m = 0, starMask = std::string_view::npos, starText = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starText = t;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || UpCase(static_cast<unsigned char>(mask[m])) ==
                                          UpCase(static_cast<unsigned char>(text[t])))) {
            ++m;
            ++t;
        } else if (starMask != std::string_view::npos) {
            // Lets the last star take one more character and tries again. For "abcbd" and "a*bd",
            // 'c' fails against 'd', the star's run grows to "bc", and then "bd" matches.
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mask.size() && (mask[m] == '*' || mask[m] == '?')) ++m;
    return m == mask.size();
}

}  // namespace

bool MatchesMask(std::string_view fileName, std::string_view mask) {
    mask = Trim(mask);
    // This makes blank entries of a list match nothing.
    if (mask.empty()) return false;
    Parts name = Split(fileName);
    Parts m = Split(mask);
    if (FitsDos(name)) {
        // A mask without a dot has a blank extension, so "*" matches "README" but not "A.TXT"; the
        // same holds for Glob below.
        return DosFieldMatches(DosField(name.name, 8), DosMaskField(m.name, 8)) &&
               DosFieldMatches(DosField(name.extension, 3), DosMaskField(m.extension, 3));
    }
    return Glob(name.name, m.name) && Glob(name.extension, m.extension);
}

bool MatchesMaskList(std::string_view fileName, std::string_view maskList) {
    size_t start = 0;
    for (;;) {
        size_t comma = maskList.find(',', start);
        std::string_view one = maskList.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (MatchesMask(fileName, one)) return true;
        if (comma == std::string_view::npos) return false;
        // After a trailing comma this equals the list's size, which find and substr accept; the
        // last piece is then empty.
        start = comma + 1;
    }
}

}  // namespace tolvane::frame
