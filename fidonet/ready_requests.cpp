/*
 * Lists the file requests found in an outbound directory and removes single names from them on
 * disk. Scan collects candidate files, parses each into an address and its names, and fills files_
 * and names_, where a name points to its file by index. Sort reorders names_ alone, so those
 * indexes hold until the next Clear. DeleteName rereads the file behind an entry and rewrites or
 * removes it before dropping the entry. Scanning and deleting must split and normalise names
 * alike, or a listed name would not be found again.
 */
#include "fidonet/ready_requests.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "fidonet/outbound.h"
#include "fidonet/stored_message.h"
#include "frame/cp866.h"
#include "platform/sys/file.h"

namespace tolvane::fidonet {
namespace fs = std::filesystem;
namespace {

// Bounds both the pieces MessageLines hands out and the length of a stored name.
constexpr size_t kMaxLine = 255;
// A request list or a request message larger than this is not a request: it gives no names.
constexpr int64_t kMaxRequestFile = 16 * 1024 * 1024;

// Strips blanks and tabs, not control bytes, so the \x01 that starts a kludge line survives. Text
// of blanks alone gives an empty string.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Reads a whole file of at most kMaxRequestFile bytes; false on any failure.
bool ReadSmallFile(const fs::path& path, std::string& out) {
    return platform::ReadWholeFile(path, out, static_cast<uint64_t>(kMaxRequestFile)).ok();
}

// A decimal number of at most 16 bits (signed), trailing text ignored; 0 when there is none.
int16_t LeadingNumber(std::string_view s) {
    // Reading stops after six digits, which keeps v far from overflow and still lets too large a
    // number fail the range check: "5020.1" gives 5020, while "40000" and "1234567" (read as
    // 123456) give 0.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    long v = 0;
    size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 6; ++i, ++digits)
        v = v * 10 + (s[i] - '0');
    // The sign goes on before the range check, so that -32768 is accepted although 32768 is not.
    if (negative) v = -v;
    if (v > 32767 || v < -32768) return 0;
    return static_cast<int16_t>(v);
}

bool AllDigits(std::string_view s) {
    // The empty string is refused, so a file called just ".msg" is not taken for a numbered
    // message.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Name before and after the last dot.
std::string_view BaseOf(std::string_view name) {
    // Without a dot rfind gives npos and the whole name is returned. In a relative path the
    // directory part stays: "007b002d.pnt/00000006.req" gives "007b002d.pnt/00000006".
    return name.substr(0, name.rfind('.'));
}
std::string ExtensionUpper(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : frame::UpperCase(name.substr(dot + 1));
}

// Text lines of a message: split at CR, a LF right after a CR dropped, long lines split.
template <typename Sink>
void MessageLines(std::string_view text, Sink sink) {
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\r', i);
        if (e == std::string_view::npos) e = text.size();
        std::string_view line = text.substr(i, e - i);
        // A line of 600 characters reaches the sink as pieces of 255, 255 and 90; one of exactly
        // 255 stays whole. Empty lines are passed on too.
        while (line.size() > kMaxLine) {
            sink(line.substr(0, kMaxLine));
            line.remove_prefix(kMaxLine);
        }
        sink(line);
        i = e + 1;
        if (i < text.size() && text[i] == '\n') ++i;
    }
}

// The form in which names are stored and compared. The deletions put words and lines from disk
// through it as well, so a change here affects both sides of the match.
std::string NameUpper(std::string_view text) {
    return frame::UpperCase(text.substr(0, std::min(text.size(), kMaxLine)));
}

}  // namespace

std::vector<std::string> SubjectWords(std::string_view subject) {
    std::vector<std::string> words;
    std::string word;
    for (char c : subject) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string RequestRowText(std::string_view name, const frame::FidoAddress& address) {
    std::string row(name);
    // Pads short names to line up the addresses; a name longer than 12 characters is kept whole
    // and pushes its address to the right.
    if (row.size() < 12) row.resize(12, ' ');
    row += " -\x10 ";
    row += frame::AddressText(address);
    return row;
}

// The address starts from the header fields; an INTL line then replaces zone, net and node, and a
// TOPT line the point. If a kludge is repeated, the last usable one wins. Both outputs stay
// untouched when the header or its attributes rule the message out.
bool ParseRequestMessage(std::string_view bytes, frame::FidoAddress& address,
                         std::vector<std::string>& names) {
    StoredMessageHeader header;
    if (!DecodeStoredMessageHeader(bytes, header)) return false;
    if ((header.attribute & kAttrFileRequest) == 0 || (header.attribute & kAttrSent) != 0)
        return false;
    frame::FidoAddress a{header.destZone, header.destNet, header.destNode, header.destPoint};
    MessageLines(bytes.substr(kStoredMessageHeaderSize), [&](std::string_view raw) {
        const std::string line = frame::UpperCase(Trim(raw));
        if (line.rfind("\x01INTL ", 0) == 0) {
            // The first address after INTL is the destination. "2:5020/100 2:5030/5" has its colon
            // at 1, slash at 6 and space at 10, which gives zone 2, net 5020 and node 100.
            std::string_view dest = std::string_view(line).substr(6);
            while (!dest.empty() && dest[0] == ' ') dest.remove_prefix(1);
            const size_t colon = dest.find(':');
            const size_t slash = dest.find('/');
            const size_t space = dest.find(' ');
            // The colon and slash must both come before the first space, otherwise they could
            // belong to the second address. A malformed line leaves the header's address in force.
            if (colon != std::string_view::npos && slash != std::string_view::npos &&
                colon < slash && (space == std::string_view::npos || slash < space)) {
                a.zone = LeadingNumber(dest.substr(0, colon));
                a.net = LeadingNumber(dest.substr(colon + 1, slash - colon - 1));
                a.node = LeadingNumber(dest.substr(slash + 1, space == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : space - slash - 1));
            }
        } else if (line.rfind("\x01TOPT ", 0) == 0) {
            a.point = LeadingNumber(std::string_view(line).substr(6));
        }
    });
    names.clear();
    for (const std::string& word : SubjectWords(header.subject)) names.push_back(NameUpper(word));
    address = a;
    return !names.empty();
}

// Net and node are four hexadecimal digits each: "13a4021c.req" is 2:5028/540, and
// "007b002d.pnt/00000006.req" is point 6 of 2:123/45. The name carries no zone, so 2 is filled in.
bool ParseRequestListName(std::string_view rel, frame::FidoAddress& address) {
    const size_t slash = rel.find('/');
    const std::string_view first = rel.substr(0, slash);
    const std::string_view base = first.substr(0, first.find('.'));
    uint16_t net, node, point = 0;
    if (base.size() != 8 || !ParseHex4(base.substr(0, 4), net) || !ParseHex4(base.substr(4), node))
        return false;
    if (slash != std::string_view::npos) {
        const std::string_view inner = BaseOf(rel.substr(slash + 1));
        uint16_t high;
        // The upper four digits must be hexadecimal but do not enter the address; Scan picks up
        // only point lists where they are 0000.
        if (inner.size() != 8 || !ParseHex4(inner.substr(0, 4), high) ||
            !ParseHex4(inner.substr(4), point))
            return false;
    }
    address = {2, static_cast<int16_t>(net), static_cast<int16_t>(node),
               static_cast<int16_t>(point)};
    return true;
}

// Lines may end in CR, LF or both. A name that occurs twice gives two entries, and DeleteFromList
// takes away one line per call to match.
std::vector<std::string> ParseRequestListLines(std::string_view bytes) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t e = bytes.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = bytes.size();
        const std::string line = Trim(bytes.substr(i, e - i));
        if (!line.empty()) names.push_back(NameUpper(line));
        i = e + 1;
        if (e < bytes.size() && bytes[e] == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
    }
    return names;
}

void ReadyRequests::Clear() {
    // Both lists go together, because names_ holds indexes into files_.
    files_.clear();
    names_.clear();
}

void ReadyRequests::Scan(const fs::path& outbound, RequestStyle style, const ScanEvents& events) {
    Clear();
    outbound_ = outbound;
    // An outbound that cannot be opened sets ec, so the loop below does not run and the lists stay
    // empty.
    std::error_code ec;
    std::vector<RequestFile> found;
    auto add = [&](std::string name, const fs::directory_entry& entry) {
        RequestFile f;
        f.name = std::move(name);
        f.path = entry.path();
        f.style = style;
        // An error here is ignored: size and time are only informative, and whether the file
        // counts is decided when it is read below.
        std::error_code e2;
        f.size = static_cast<int64_t>(entry.file_size(e2));
        f.time = entry.last_write_time(e2);
        found.push_back(std::move(f));
    };
    std::vector<fs::directory_entry> pointDirs;
    for (fs::directory_iterator it(outbound, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fileName = it->path().filename().string();
        const std::string ext = ExtensionUpper(fileName);
        std::error_code e2;
        if (style == RequestStyle::kNetmail) {
            if (ext == "MSG" && AllDigits(BaseOf(fileName)) && it->is_regular_file(e2)) {
                // Stored without its extension, as "12"; the sort below relies on this to order
                // messages by number.
                add(std::string(BaseOf(fileName)), *it);
            }
        } else if (ext == "REQ" && it->is_regular_file(e2)) {
            add(fileName, *it);
        } else if (ext == "PNT" && it->is_directory(e2)) {
            pointDirs.push_back(*it);
        }
    }
    for (const auto& dir : pointDirs) {
        const std::string dirName = dir.path().filename().string();
        std::error_code e3;
        for (fs::directory_iterator it(dir.path(), e3), end; !e3 && it != end; it.increment(e3)) {
            const std::string fileName = it->path().filename().string();
            std::error_code e2;
            if (ExtensionUpper(fileName) == "REQ" && fileName.rfind("0000", 0) == 0 &&
                it->is_regular_file(e2)) {
                // The '/' marks a point's list: ParseRequestListName reads the point after it, and
                // DeleteFromList uses it to decide whether to remove the directory.
                add(dirName + "/" + fileName, *it);
            }
        }
    }
    // Directory order is unspecified, so the files are put in a fixed order. Comparing lengths
    // first places message "9" before "12", which plain text order would reverse.
    std::sort(found.begin(), found.end(), [](const RequestFile& a, const RequestFile& b) {
        if (a.style == RequestStyle::kNetmail && a.name.size() != b.name.size())
            return a.name.size() < b.name.size();
        return a.name < b.name;
    });

    for (size_t i = 0; i < found.size(); ++i) {
        RequestFile& f = found[i];
        std::string bytes;
        std::vector<std::string> names;
        bool ok = ReadSmallFile(f.path, bytes);
        if (ok && f.style == RequestStyle::kNetmail) {
            ok = ParseRequestMessage(bytes, f.address, names);
        } else if (ok) {
            ok = ParseRequestListName(f.name, f.address);
            if (ok) names = ParseRequestListLines(bytes);
        }
        if (ok && !names.empty()) {
            // The file is stored before its names so that size() - 1 is its index. Files that give
            // no names are left out of files_.
            files_.push_back(f);
            for (std::string& n : names) names_.push_back({std::move(n), files_.size() - 1});
        }
        // Files that gave nothing count as well, so three files report 33, 66 and 100. With no
        // files found there is no call.
        if (events.progress) events.progress(static_cast<int>((i + 1) * 100 / found.size()));
    }
    if (names_.size() > 1 && events.sortByName) events.sortByName(names_.size());
    Sort(RequestSortOrder::kName);
}

std::string ReadyRequests::RowText(size_t index) const {
    // at() throws for an index out of range, whereas DeleteName answers false.
    const RequestedName& n = names_.at(index);
    return RequestRowText(n.name, files_.at(n.file).address);
}

void ReadyRequests::Sort(RequestSortOrder order) {
    // The extension begins at the first dot, so "A.TAR.GZ" sorts under "TAR.GZ". Names without a
    // dot have an empty extension and come first.
    auto extension = [](const std::string& s) {
        const size_t dot = s.find('.');
        return dot == std::string::npos ? std::string_view() : std::string_view(s).substr(dot + 1);
    };
    // Equal extensions or addresses fall back to the name, and equal names keep their previous
    // order. Positions in names_ change, so a row index taken before a sort must not be used after
    // it.
    std::stable_sort(names_.begin(), names_.end(),
                     [&](const RequestedName& a, const RequestedName& b) {
                         switch (order) {
                             case RequestSortOrder::kExtension: {
                                 const int c = extension(a.name).compare(extension(b.name));
                                 if (c != 0) return c < 0;
                                 break;
                             }
                             case RequestSortOrder::kAddress: {
                                 const auto& x = files_[a.file].address;
                                 const auto& y = files_[b.file].address;
                                 if (x.zone != y.zone) return x.zone < y.zone;
                                 if (x.net != y.net) return x.net < y.net;
                                 if (x.node != y.node) return x.node < y.node;
                                 if (x.point != y.point) return x.point < y.point;
                                 break;
                             }
                             case RequestSortOrder::kName:
                                 break;
                         }
                         return a.name < b.name;
                     });
}

bool ReadyRequests::DeleteName(size_t index, const DeleteQuestions& questions) {
    if (index >= names_.size()) return false;
    // The file's entry stays in files_ even when its last name goes, since erasing it would shift
    // the indexes held by other names. Once names_ is empty, NeedsScan asks for a new scan.
    const RequestedName entry = names_[index];
    const RequestFile& file = files_.at(entry.file);
    const bool ok = file.style == RequestStyle::kNetmail
                        ? DeleteFromMessage(file, entry.name)
                        : DeleteFromList(file, entry.name, questions);
    if (ok) names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
    return ok;
}

// The subject loses the first word equal to the name; the rest of the message is kept byte for
// byte. A message left without a word is deleted.
bool ReadyRequests::DeleteFromMessage(const RequestFile& file, const std::string& name) {
    std::string bytes;
    StoredMessageHeader header;
    if (!ReadSmallFile(file.path, bytes) || !DecodeStoredMessageHeader(bytes, header)) return false;
    std::vector<std::string> words = SubjectWords(header.subject);
    // Words are compared in their stored form but written back in their original case. If a name
    // occurs twice, one occurrence goes per call.
    auto it = std::find_if(words.begin(), words.end(),
                           [&](const std::string& w) { return NameUpper(w) == name; });
    if (it == words.end()) return false;
    words.erase(it);
    if (words.empty()) return platform::RemoveFile(file.path).ok();
    std::string subject;
    // Joining with single blanks cannot lengthen the subject, because the words were already
    // separated by at least one character.
    for (const std::string& w : words) {
        if (!subject.empty()) subject += ' ';
        subject += w;
    }
    // The zero padding wipes what is left of the longer old subject and keeps the field's size, so
    // the bytes after it do not move.
    subject.resize(kSubjectSize, '\0');
    bytes.replace(kSubjectOffset, kSubjectSize, subject);
    return platform::ReplaceFile(file.path, bytes).ok();
}

// The list loses the first line equal to the name; the other lines are written back trimmed,
// without empty lines. A list left without a line is deleted, with its poll file when the user
// agrees, and its point directory when it is empty.
bool ReadyRequests::DeleteFromList(const RequestFile& file, const std::string& name,
                                   const DeleteQuestions& q) {
    // For a point's list the name keeps its directory, as in "007b002d.pnt/00000006.bsy", so that
    // flag belongs inside the point directory.
    const std::string busyName = std::string(BaseOf(file.name)) + ".bsy";
    // Our own flag keeps the mailer away while we write; it goes on every way out. A directory
    // that refuses new files goes on without one: the rewrite will tell.
    HeldBusyFlag busy;
    if (busy.Acquire(outbound_, busyName, q.retryWhileBusy) == HeldBusyFlag::Result::kGivenUp)
        return false;

    // Read after the flag is taken, so the rewrite starts from the list as it is now and keeps
    // lines added since the scan.
    std::string bytes;
    if (!ReadSmallFile(file.path, bytes)) return false;
    std::string kept;
    bool removed = false;
    size_t keptLines = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t e = bytes.find_first_of("\r\n", i);
        if (e == std::string::npos) e = bytes.size();
        const std::string line = Trim(std::string_view(bytes).substr(i, e - i));
        i = e + 1;
        if (e < bytes.size() && bytes[e] == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
        if (line.empty()) continue;
        // With "a.zip", "B.ZIP" and "a.zip" in the list, deleting A.ZIP drops the first line and
        // keeps the other two in their order and case.
        if (!removed && NameUpper(line) == name) {
            removed = true;
            continue;
        }
        kept += line;
        kept += "\r\n";
        ++keptLines;
    }
    if (!removed) return false;
    if (keptLines > 0) {
        return platform::ReplaceFile(file.path, kept).ok();
    }
    // Once the list is gone the name counts as deleted: whatever happens to the poll file or the
    // directory below, the result is true.
    if (!platform::RemoveFile(file.path)) return false;
    // The question is asked without our flag, which is taken again only to delete the poll
    // file: a run killed while the question waits (SIGKILL leaves no way to clean up) does not
    // keep the node from the mailer.
    busy.Release();

    const std::string flowName =
        std::string(BaseOf(file.name)) + "." + frame::LowerCase(q.flowExtension);
    const fs::path flow = platform::ResolveNoCase(outbound_, flowName);
    std::error_code ec;
    // The user is asked last, after the file is known to exist and to be short enough. An empty
    // extension or a failed size query skips the question.
    if (!q.flowExtension.empty() && fs::is_regular_file(flow, ec) && fs::file_size(flow, ec) < 3 &&
        !ec && q.deletePollFile && q.deletePollFile(frame::UpperCase(q.flowExtension))) {
        HeldBusyFlag again;
        if (again.Acquire(outbound_, busyName, q.retryWhileBusy) != HeldBusyFlag::Result::kGivenUp)
            platform::RemoveFile(flow);
    }
    // Both flags have been given up by now, which matters because a point's flag file would keep
    // its directory from being empty.
    if (file.name.find('/') != std::string::npos)
        platform::RemoveDirectory(file.path.parent_path());  // fails harmlessly unless empty
    return true;
}

ReadyRequests& ReadyRequestsCache() {
    static ReadyRequests cache;
    return cache;
}

void InvalidateReadyRequests() {
    // With the lists empty NeedsScan returns true. Indexes and references into the old lists are
    // no longer valid after this.
    ReadyRequestsCache().Clear();
}

}  // namespace tolvane::fidonet
