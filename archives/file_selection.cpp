/*
 * Turns a directory listing into the rows of a selection list and cleans the mask and name texts
 * typed around it. Rows are built from the entries, then take comments from comment files, then
 * are sorted. That order matters: a comment changes a file row's kind, which leads its sort key,
 * and a row that has a comment refuses another, so the comment file read first wins. Display texts
 * keep a fixed 24-column front part, on which reading a comment back or replacing it relies.
 */
#include "archives/file_selection.h"

#include <algorithm>
#include <array>

#include "frame/cp866.h"
#include "frame/mask.h"
#include "frame/strings.h"
#include "frame/text_reader.h"

namespace tolvane::archives {
namespace {

constexpr size_t kCommentLineMax = 250;
constexpr size_t kCommentNameMax = 80;
constexpr size_t kSizeColumns = 10;

std::string RemoveBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

// Gives exactly `width` bytes, cutting or filling as needed, which keeps the columns after it in
// place.
std::string Padded(std::string_view s, size_t width) {
    std::string out(s.substr(0, std::min(s.size(), width)));
    out.resize(width, ' ');
    return out;
}

// The code point of a UTF-8 sequence at `i` (advancing it); -1 for a malformed one.
long DecodeUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 6 ? 1 : (b0 >> 4) == 14 ? 2 : (b0 >> 3) == 30 ? 3 : -1;
    // A lead byte needs its `extra` bytes inside the string; for plain ASCII the limit is raised
    // by one, so the test cannot fail there. On failure `i` stays where it was.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) return -1;
    // The shift leaves 5, 4 or 3 payload bits of the lead byte. For D0 94: 0xD0 & 0x1F is 0x10,
    // shifted by 6 gives 0x400, and 0x14 from the second byte makes 0x414.
    long cp = extra == 0 ? b0 : b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b >> 6) != 2) return -1;
        cp = cp << 6 | (b & 0x3F);
    }
    static constexpr long kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Rejects a character written with more bytes than it needs, such as C0 80 for 0, and values
    // beyond the Unicode range.
    if (cp < kMin[extra] || cp > 0x10FFFF) return -1;
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

// The code page 866 byte of a code point from 0x80 on; 0 when the code page has none.
unsigned char Cp866ByteOf(long cp) {
    // Built once, on the first call, and searched in reverse from code point to byte. Found bytes
    // start at 0x80, which leaves 0 free to mean "none".
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        for (int b = 0x80; b < 0x100; ++b)
            t[static_cast<size_t>(b - 0x80)] = frame::Cp866CodePoint(static_cast<unsigned char>(b));
        return t;
    }();
    for (size_t k = 0; k < table.size(); ++k)
        if (static_cast<long>(table[k]) == cp) return static_cast<unsigned char>(0x80 + k);
    return 0;
}

// Splits a name at its last dot; a leading dot (a hidden name) is no extension.
void SplitName(std::string_view name, std::string_view& base, std::string_view& ext) {
    // Both results are views into `name`, so its storage must outlive them. The extension keeps
    // its dot: "a.tar.gz" gives "a.tar" and ".gz".
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        base = name;
        ext = {};
        return;
    }
    base = name.substr(0, dot);
    ext = name.substr(dot);
}

// The size in 10 columns: in bytes while it fits, else in KB or MB with its unit.
std::string SizeText(uint64_t size) {
    std::string text = std::to_string(size);
    // 10000000000 has 11 digits and becomes "9765625K"; 9999999999 still fits in bytes.
    if (text.size() > kSizeColumns) text = std::to_string(size / 1024) + "K";
    if (text.size() > kSizeColumns) text = std::to_string(size / (1024 * 1024)) + "M";
    // The min keeps the unsigned subtraction from wrapping when even the MB text is wider than the
    // column; such a text gets no padding.
    return std::string(kSizeColumns - std::min(text.size(), kSizeColumns), ' ') + text;
}

}  // namespace

std::string SelectionRow::ItemText() const {
    return std::string(1, static_cast<char>(kind)) + display;
}

std::string SelectionRow::Comment() const {
    // A display of 27 characters or fewer ends at or before the " - ", so there is nothing to
    // return.
    if (!HasComment() || display.size() <= kRowFixedWidth + 3) return {};
    return display.substr(kRowFixedWidth + 3);
}

CommentFile SelectionRow::FileToWrite() const {
    return origin == CommentOrigin::kDescriptIon ? CommentFile::kDescriptIon
                                                 : CommentFile::kFilesBbs;
}

void SelectionRow::SetComment(std::string_view comment) {
    // Without an origin, HasComment() would stay false and Comment() would return nothing. The
    // kind is left alone, so a file that had no comment still sorts among those without one.
    if (origin == CommentOrigin::kNone) origin = CommentOrigin::kFilesBbs;  // where it was written
    // Cutting to the fixed width first drops the previous comment.
    display = Padded(display, kRowFixedWidth) + " - " + std::string(comment);
}

std::string DisplayName(std::string_view name) {
    std::string out;
    bool multibyte = false;
    for (size_t i = 0; i < name.size();) {
        long cp = DecodeUtf8(name, i);
        // Conversion is all or nothing: one malformed sequence, or one character missing from the
        // code page, returns the original bytes. A name already in code page 866 usually leaves
        // here, since a lone 0x84 is no valid lead byte.
        if (cp < 0) return std::string(name);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        unsigned char b = Cp866ByteOf(cp);
        if (b == 0) return std::string(name);
        out += static_cast<char>(b);
        multibyte = true;
    }
    return multibyte ? out : std::string(name);
}

std::string NameField(std::string_view name, bool directory) {
    // Converted before it is cut, so that one character takes one column and the cut cannot split
    // a UTF-8 sequence. `shown` also owns the text that `base` and `ext` point into.
    // "archive.tar.gz" as a file becomes "archive..gz ".
    const std::string shown = DisplayName(name);
    std::string_view base, ext;
    SplitName(shown, base, ext);
    std::string field = Padded(base, 8) + Padded(ext, 4);
    return directory ? frame::UpperCase(field) : frame::LowerCase(field);
}

std::string FileRowText(std::string_view name, uint64_t size) {
    return NameField(name, false) + "  " + SizeText(size);
}

std::string DirectoryRowText(std::string_view name) {
    return NameField(name, true) + "   Directory";
}

std::vector<SelectionRow> BuildRows(const std::vector<platform::DirEntry>& entries,
                                    std::string_view maskList, bool atRoot) {
    std::vector<SelectionRow> rows;
    if (!atRoot) rows.push_back({RowKind::kParent, {}, std::string(kParentRowText)});
    for (const auto& e : entries) {
        // The dot test also drops "." and "..", so the parent row comes from `atRoot` alone.
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.attributes & platform::kAttrDirectory) {
            rows.push_back({RowKind::kDirectory, e.name, DirectoryRowText(e.name)});
            continue;
        }
        // Applies to files only; directories are listed whatever the masks are.
        if (e.size == 0 || !frame::MatchesMaskList(e.name, maskList)) continue;
        rows.push_back({RowKind::kFile, e.name, FileRowText(e.name, e.size)});
    }
    return rows;
}

void ReadCommentsIntoRows(const std::filesystem::path& commentFile, CommentOrigin origin,
                          std::vector<SelectionRow>& rows) {
    frame::TextReader reader(64 * 1024);
    if (!reader.Open(commentFile)) return;
    std::string_view raw;
    while (reader.NextLine(raw, kCommentLineMax)) {
        std::string line(frame::Trim(raw));
        // Tabs become blanks first, so that a tab can end the name as well.
        for (char& c : line)
            if (c == '\t') c = ' ';
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string name =
            frame::UpperCase(std::string_view(line).substr(0, std::min(blank, kCommentNameMax)));
        const std::string comment(frame::Trim(std::string_view(line).substr(blank + 1)));
        for (auto& row : rows) {
            // Skips the parent row and rows already commented. Of two lines for the same name, the
            // second therefore goes to a further row differing only in case, or to none.
            if (row.HasComment() || !(row.kind == RowKind::kFile || row.IsDirectory())) continue;
            if (frame::UpperCase(row.name) != name) continue;
            row.origin = origin;
            // A directory keeps its kind and so its place among the directories; `origin` alone
            // records its source.
            if (row.kind == RowKind::kFile)
                row.kind = origin == CommentOrigin::kDescriptIon ? RowKind::kFileDescriptIon
                                                                 : RowKind::kFileFilesBbs;
            row.display = row.display.substr(0, kCommentNameMax) + " - " + comment;
            break;
        }
    }
}

void SortRows(std::vector<SelectionRow>& rows) {
    // Cut names can give equal texts: directories "longname1" and "longname2" both show
    // "LONGNAME". Stability keeps them in listing order.
    std::stable_sort(rows.begin(), rows.end(), [](const SelectionRow& a, const SelectionRow& b) {
        return a.ItemText() < b.ItemText();
    });
}

MaskList NormaliseMaskList(std::string_view maskList) {
    // Split first, so that a directory of the first mask keeps its case and its blanks.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = maskList.find(',', start);
        // With no comma left, the count is huge and substr stops at the end of the text.
        parts.emplace_back(frame::Trim(maskList.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    MaskList out;
    std::vector<std::string> masks;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        const size_t slash = part.rfind('/');
        if (slash != std::string::npos) {
            if (i == 0) out.directory = part.substr(0, slash == 0 ? 1 : slash);
            part = part.substr(slash + 1);
        }
        part = frame::UpperCase(RemoveBlanks(part));
        // ",," collapses and a trailing "," goes; a mask left empty by its directory part
        // becomes "*.*".
        if (part.empty() && slash == std::string::npos) continue;
        masks.push_back(part.empty() ? "*.*" : part);
    }
    for (const auto& m : masks) {
        if (!out.masks.empty()) out.masks += ',';
        out.masks += m;
    }
    if (out.masks.empty()) out.masks = "*.*";
    return out;
}

std::string ShortenMiddle(std::string_view text, size_t limit, size_t head) {
    if (text.size() <= limit) return std::string(text);
    // `limit` must be at least `head` + 3, or this unsigned subtraction wraps.
    const size_t tail = limit - head - 3;
    return std::string(text.substr(0, head)) + "..." + std::string(text.substr(text.size() - tail));
}

std::string SelectionTitle(std::string_view directory, std::string_view maskList) {
    std::string title(directory);
    if (title.empty() || title.back() != '/') title += '/';
    title += maskList;
    return ShortenMiddle(title, 74, 3);
}

std::string CleanSaveAsName(std::string_view input) {
    // Blanks go from the directory part too, and that part stays in the returned name; the checks
    // below look at the last path component.
    std::string name = RemoveBlanks(input);
    const size_t slash = name.rfind('/');
    std::string_view file =
        std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
    if (file.empty() || file == "." || file == "..") return {};
    std::string_view base, ext;
    SplitName(file, base, ext);
    static constexpr std::string_view kDevices[] = {"COM1", "COM2", "COM3", "COM4",
                                                    "LPT",  "PRN",  "CON",  "NUL"};
    // The extension is left out of the comparison, so "con.txt" is refused like "con".
    const std::string upper = frame::UpperCase(base);
    for (auto d : kDevices)
        if (upper == d) return {};
    return name;
}

std::string CleanMaskInput(std::string_view input) {
    // Case, commas and directory parts stay as typed; NormaliseMaskList is what splits and
    // upper-cases them.
    std::string masks = RemoveBlanks(input);
    return masks.empty() ? std::string("*.*") : masks;
}

}  // namespace tolvane::archives
