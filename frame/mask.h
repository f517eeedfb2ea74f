// File name masks: a comma-separated list of DOS masks ("*.all,*.lst,*.txt").
//
// A name that fits 8.3 (name part up to 8, extension up to 3, one dot at most) is matched the DOS
// way: name and extension upper-cased and padded with blanks to 8 and 3, a '*' in a mask part
// becomes '?' up to the end of that part, and a '?' matches any character (a blank included).
// A longer name is split at its last dot; the mask's name part and extension part are matched
// against the two parts without regard to case, '*' matching any run and '?' one character, or
// nothing at the end of the part.
#pragma once

#include <string_view>

namespace tolvane::frame {

bool MatchesMask(std::string_view fileName, std::string_view mask);
// True when the name matches any mask of the list; empty entries are skipped.
bool MatchesMaskList(std::string_view fileName, std::string_view maskList);

}  // namespace tolvane::frame
