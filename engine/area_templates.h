// Area banner templates: the 49 built-in styles and the user's areas header file (.HDR).
//
// A template is 1 to 8 template lines of 79 characters, ended early by an empty line or by a
// strip line. In a template line '?' matches any character, '@' matches any character and takes
// it into the area name, '+' matches a digit; every other character must equal the normalised
// input character. A strip line is the byte 1A followed by the characters to delete from the
// area name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::engine {

inline constexpr size_t kTemplateWidth = 79;
inline constexpr size_t kTemplateMaxLines = 8;

struct AreaTemplate {
    // At most 8 entries; an empty entry or a strip line (first byte 1A) ends the template.
    std::vector<std::string> lines;
};

// The built-in table, in the order in which the templates are tried.
const std::vector<AreaTemplate>& BuiltInTemplates();

// Expands a run description such as `13 sp; 2 ?; 60 *; "AREA"; 40 name; 2 B2` (runs of spaces,
// wildcards, asterisks, digit columns '+', name columns, the bytes B0/B1/B2/FA, quoted literal
// text) or `strip DC 2A` into a template line. Empty on a malformed description.
std::string ExpandTemplateLine(std::string_view description);

// A user template from the lines of an areas header file (at most 8 are looked at, each cut to
// 80 characters): '+' at the start makes a strip line; elsewhere the box and frame characters
// become '*', the line is upper-cased and padded to 79.
AreaTemplate MakeUserTemplate(const std::vector<std::string>& fileLines);
// Reads the areas header file; false when it cannot be opened.
bool LoadUserTemplate(const std::filesystem::path& path, AreaTemplate& out);

}  // namespace tolvane::engine
