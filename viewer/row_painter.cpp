/*
 * Turns one line of a filelist into 80 coloured cells. PaintRow decides whether the line is a file
 * entry; if it is not, the text is written in the row colour alone. For an entry it writes the
 * 12-character name and leaves the rest to FieldPainter, which eats the text from the left, each
 * piece going through RowWriter at a column that advances with it. Box characters and then the
 * selection mark are laid over the finished cells, so those steps have to stay last.
 */
#include "viewer/row_painter.h"

#include <string>

#include "engine/index_file.h"
#include "engine/line_parser.h"

namespace tolvane::viewer {
namespace {

constexpr unsigned char kSingleBar = 0xB3;
constexpr unsigned char kDoubleBar = 0xBA;
constexpr unsigned char kSelectionMark = 0x11;
constexpr int kCounterSearchLimit = 36;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
char Fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDateSeparator(char c) {
    return c == '-' || c == '.' || c == '/';
}
// Gives '\0' past the end, which matches none of the characters tested for, so the lookaheads
// below need no length check of their own.
char At(std::string_view s, size_t i) {
    return i < s.size() ? s[i] : '\0';
}

// Writes from column p (1-based) on, cutting at column 80.
class RowWriter {
  public:
    explicit RowWriter(RowCells& cells) : cells_(cells) {}
    // Advances the caller's `p` by the whole length of the text even where cells are cut off, so
    // `p` stays the column of the next piece.
    void Put(int& p, std::string_view text, uint8_t attr) {
        for (char ch : text) {
            if (p >= 1 && p <= kRowColumns)
                cells_[static_cast<size_t>(p - 1)] = {static_cast<uint8_t>(ch), attr};
            ++p;
        }
    }
    void Fill(int from, uint8_t attr) {
        for (int p = std::max(from, 1); p <= kRowColumns; ++p)
            cells_[static_cast<size_t>(p - 1)] = {' ', attr};
    }

  private:
    RowCells& cells_;
};

struct EntryColours {
    uint8_t row, name, size, date, counter;
};

EntryColours ColoursFor(uint8_t state, bool cursor, const ViewerColours& c) {
    using engine::IsNewState;
    using engine::IsNewVersionState;
    EntryColours e{};
    e.row = cursor ? c.cursor : c.text;
    e.counter = cursor ? c.counterCursor : c.counter;
    // The new-version test comes first, so a state that passes both tests gets the new-version
    // colours.
    if (IsNewVersionState(state)) {
        e.name = cursor ? c.newVersionNameCursor : c.newVersionName;
        e.size = cursor ? c.sizeNewVersionCursor : c.sizeNewVersion;
        e.date = cursor ? c.dateNewVersionCursor : c.dateNewVersion;
    } else if (IsNewState(state)) {
        e.name = cursor ? c.newNameCursor : c.newName;
        e.size = cursor ? c.sizeNewCursor : c.sizeNew;
        e.date = cursor ? c.dateNewCursor : c.dateNew;
    } else {
        e.name = cursor ? c.knownNameCursor : c.knownName;
        e.size = cursor ? c.sizeKnownCursor : c.sizeKnown;
        e.date = cursor ? c.dateKnownCursor : c.dateKnown;
    }
    return e;
}

// The fields after the name column: spaces, size, date, counter, as the layouts of the lists
// put them.
class FieldPainter {
  public:
    FieldPainter(RowWriter& out, const EntryColours& colours, std::string rest, int p)
        : out_(out), c_(colours), rest_(std::move(rest)), p_(p) {}

    void Run() {
        SkipSpaces();
        const bool putBack = !Size();
        if (!putBack) SkipSpaces();
        bool dateFound = DateAndCounter();
        // Lists that put the counter before the date: one more pass for the date.
        if (!dateFound) {
            SkipSpaces();
            DateAndCounter();
        }
        out_.Put(p_, rest_, c_.row);
        out_.Fill(p_, c_.row);
    }

  private:
    // Writes the next n characters in one colour and removes them, which keeps `p_` the column of
    // rest_[0]. An n beyond the end is cut to what is left.
    void Take(size_t n, uint8_t attr) {
        n = std::min(n, rest_.size());
        out_.Put(p_, std::string_view(rest_).substr(0, n), attr);
        rest_.erase(0, n);
    }
    void SkipSpaces() {
        size_t n = 0;
        while (n < rest_.size() && rest_[n] == ' ') ++n;
        Take(n, c_.row);
    }
    // True when a size was taken and written; false when it was put back (or there was none).
    bool Size() {
        size_t n = 0;
        while (n < rest_.size() && (IsDigit(rest_[n]) || rest_[n] == ',' || rest_[n] == '.')) ++n;
        if (n == 0) return false;
        if (Fold(At(rest_, n)) == 'K' && Fold(At(rest_, n + 1)) == 'B')
            n += 2;
        else if (Fold(At(rest_, n)) == 'B' || Fold(At(rest_, n)) == 'K' ||
                 Fold(At(rest_, n)) == 'M')
            n += 1;
        const char after = At(rest_, n);
        // A number followed by anything else is no size, and nothing has been taken yet: in
        // "12-03-95" the digits end at '-', so the whole text is left for the date. "1024KB "
        // passes with six characters.
        if (n < rest_.size() && after != ' ' && after != '*' && after != '+') return false;
        Take(n, c_.size);
        return true;
    }
    // The date (with a one-digit day shifted left) and the counter; true when a date was found
    // or nothing is left to look at.
    bool DateAndCounter() {
        // "1-02-95" becomes " 1-02-95", so the tests below find the separator at index 2 as for a
        // two-digit day. Stepping `p_` back keeps the digit in its own column.
        if (rest_.size() > 1 && IsDateSeparator(rest_[1])) {
            rest_.insert(rest_.begin(), ' ');
            --p_;
        }
        size_t n = 0;
        if (rest_.size() > 7 && IsDateSeparator(rest_[2])) {
            const char s = rest_[2];
            // The second separator tells the form: at index 5 it is "12-03-95" with 8 characters,
            // at index 6 "12-Mar-95" with 9. Up to two further digits are added below for a long
            // year, so "12-03-1995" takes 10.
            if (rest_[5] == s) n = 8;
            if (rest_[6] == s) n = 9;
            if (!((rest_[0] == ' ' || IsDigit(rest_[0])) && IsDigit(rest_[1]))) n = 0;
            if (n != 0) {
                for (int k = 0; k < 2 && IsDigit(At(rest_, n)); ++k) ++n;
            }
        }
        // Has to be worked out before Take shortens `rest_`. Seven characters or fewer cannot hold
        // a date, so they count as found and Run makes no second pass.
        const bool found = n > 7 || rest_.size() <= 7;
        if (n != 0) {
            Take(n, c_.date);
            if (!rest_.empty()) {
                // Read before the first Take moves the text on. With "* [12]" left after the date,
                // the star and the blank both get the counter colour, and Counter then starts
                // right at the bracket.
                const char next = At(rest_, 1);
                Take(1, c_.counter);
                if (!rest_.empty() && (next == ' ' || next == '*' || next == '+'))
                    Take(1, c_.counter);
            }
        }
        Counter();
        return found;
    }
    // The length of a counter "[nn]" at the start of the rest, 0 when there is none.
    size_t Bracketed(char open, char close) const {
        if (At(rest_, 0) != open) return 0;
        size_t m = 0;
        // The nearest closing bracket wins because it is tested last: "[12]" gives 4 and "[1234]"
        // gives 6. "[1]" closes too early and gives 0, and so does a pair with anything but digits
        // and blanks inside.
        if (At(rest_, 5) == close) m = 6;
        if (At(rest_, 4) == close) m = 5;
        if (At(rest_, 3) == close) m = 4;
        for (size_t i = 1; i + 1 < m; ++i)
            if (rest_[i] != ' ' && !IsDigit(rest_[i])) return 0;
        return m;
    }
    // Where a bracket pair of 3 to 5 characters' distance starts further on; npos when none.
    size_t FindPair(char open, char close) const {
        for (size_t j = rest_.find(open); j != std::string::npos; j = rest_.find(open, j + 1)) {
            for (size_t d = 3; d <= 5; ++d)
                if (At(rest_, j + d) == close) return j;
        }
        return std::string::npos;
    }
    // Each pass either returns or takes at least one character, so the loop ends. In "(Win) [12]"
    // the first bracket holds letters and is written as plain text; FindPair then finds the other
    // one at index 5 of "Win) [12]", and the next pass colours it as the counter.
    void Counter() {
        for (;;) {
            if (rest_.empty()) return;
            char open = 0, close = 0;
            if (At(rest_, 0) == '[' || At(rest_, 1) == '[') {
                open = '[';
                close = ']';
            } else if (At(rest_, 0) == '(' || At(rest_, 1) == '(') {
                open = '(';
                close = ')';
            }
            if (open) {
                if (rest_[0] != open) Take(1, c_.row);
                const size_t m = Bracketed(open, close);
                if (m == 0) {
                    Take(1, c_.row);
                    continue;
                }
                Take(m, c_.counter);
                return;
            }
            size_t j = FindPair('[', ']');
            if (j == std::string::npos) j = FindPair('(', ')');
            if (j == std::string::npos) return;
            Take(j, c_.row);
            // The limit concerns only a bracket that had to be searched for. Beyond column 36 it
            // is left in `rest_`, which Run writes in the row colour.
            if (p_ > kCounterSearchLimit) return;
        }
    }

    RowWriter& out_;
    EntryColours c_;
    std::string rest_;
    int p_;
};

}  // namespace

// Sets only the seven configured colours; the other 19 keep the defaults of the struct.
ViewerColours MakeViewerColours(const std::array<uint8_t, 7>& w) {
    ViewerColours c;
    c.frame = w[0];
    c.text = w[1];
    c.cursor = w[2];
    c.knownName = w[3];
    c.newName = w[4];
    c.knownNameCursor = w[5];
    c.newNameCursor = w[6];
    return c;
}

std::string StripColourCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x16' && i + 1 < text.size() && text[i + 1] == '\x01') {
            // Together with the loop's own increment this steps over four characters. A code cut
            // short by the end of the text simply ends the loop.
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

PaintedRow PaintRow(std::string_view text, int64_t offset, bool cursor, bool areaSeen,
                    const FileTable& files, const ViewerColours& colours) {
    PaintedRow painted;
    RowWriter out(painted.cells);
    const uint8_t rowColour = cursor ? colours.cursor : colours.text;
    const std::string raw = StripColourCodes(text);
    // Fills the whole row first, because the entry path writes nothing to the left of the name.
    out.Fill(1, rowColour);
    int p = 1;
    if (offset < 0) {
        out.Put(p, raw, rowColour);
        return painted;
    }
    // The parsing works on a copy with the bars blanked, so a bar between two fields reads as a
    // space. The replacement is one for one, so `raw` can put each bar back at its own index.
    std::string work = raw;
    for (char& ch : work)
        if (static_cast<unsigned char>(ch) == kSingleBar ||
            static_cast<unsigned char>(ch) == kDoubleBar)
            ch = ' ';
    size_t d = 0;
    while (d < 4 && d < work.size() && work[d] == ' ') ++d;
    std::string_view rest = std::string_view(work).substr(d);
    char upper[12];
    // The length test comes first: the name needs 12 characters, and rest.substr(12) below relies
    // on them. Exactly 12 leaves an empty rest.
    if (rest.size() <= 11 || !engine::IsFileEntryView(rest, areaSeen, upper)) {
        out.Put(p, raw, rowColour);
        return painted;
    }
    painted.entry = true;
    painted.item = files.Find(offset);
    const uint8_t state =
        painted.item ? files.State(painted.item) : static_cast<uint8_t>(engine::kStateKnown);
    const EntryColours c = ColoursFor(state, cursor, colours);
    p = static_cast<int>(d) + 1;
    out.Put(p, std::string_view(upper, 12), c.name);
    FieldPainter(out, c, std::string(rest.substr(12)), p).Run();
    // The box characters stay where the list put them.
    for (size_t i = 0; i < raw.size() && i < static_cast<size_t>(kRowColumns); ++i) {
        const auto ch = static_cast<unsigned char>(raw[i]);
        if (ch == kSingleBar || ch == kDoubleBar) painted.cells[i] = {ch, rowColour};
    }
    if (engine::IsSelectedState(state)) {
        const uint8_t mark = cursor ? colours.markCursor : colours.mark;
        // Indices 77 and 78 are columns 78 and 79; the mark replaces whatever text or bar was
        // painted there.
        painted.cells[77] = {' ', mark};
        painted.cells[78] = {kSelectionMark, mark};
    }
    return painted;
}

}  // namespace tolvane::viewer
