/*
 * Builds the text of the announce messages: the control lines in front, the area boxes, entry and
 * statistic lines of the body, and the closing lines. Most body text passes through one filter
 * that replaces bytes unfit for a message, while the control lines bypass it because they need
 * their 0x01 byte. The identity must have been made successfully first, as its text forms go
 * straight into those lines.
 */
#include "fidonet/announce_message.h"

#include <cstdio>

#include "frame/cp866.h"
#include "frame/strings.h"

namespace tolvane::fidonet {
namespace {

using frame::Trim;

std::string Repeat(unsigned char c, size_t n) {
    return std::string(n, static_cast<char>(c));
}

}  // namespace

// Takes the area tag up to the first blank. On false, `out` is already partly filled and must not
// be used. Zone, net and node must be positive; point 0 means no point.
bool AnnounceIdentity::Make(std::string_view address, std::string_view areaSetting,
                            AnnounceIdentity& out) {
    address = Trim(address);
    out.address = std::string(address);
    out.withoutPoint = std::string(frame::AddressWithoutPoint(address));
    out.pointText = std::string(frame::AddressPointText(address));
    areaSetting = Trim(areaSetting);
    areaSetting = areaSetting.substr(0, areaSetting.find(' '));
    areaSetting = areaSetting.substr(0, std::min(areaSetting.size(), kAreaTagMax));
    out.areaTag = FilterBodyLine(areaSetting);
    if (!frame::ParseAddress(address, out.numbers)) return false;
    if (address.find("-1") != std::string_view::npos) return false;
    const frame::FidoAddress& n = out.numbers;
    if (n.zone <= 0 || n.net <= 0 || n.node <= 0 || n.point < 0 || out.areaTag.empty())
        return false;
    // The text forms are written from the numbers: blanks or leading zeros that the parser
    // allows would make INTL and MSGID kludges that tossers cannot read.
    out.address = frame::AddressText(n);
    out.withoutPoint = frame::AddressText({n.zone, n.net, n.node, 0});
    out.pointText = n.point != 0 ? std::to_string(n.point) : std::string();
    return true;
}

// The floor can rise but not fall. The flag makes Next respect it for the very first serial, when
// none has been issued yet.
void MsgIdSerials::StartAbove(int64_t last) {
    if (last > last_) last_ = last;
    floor_ = true;
}

// Gives each second 32 serials. At t = 1000 they run from 32000 to 32031; a 33rd message gets
// 32032, which is also the first of t = 1001, so the next second starts at 32033 instead.
uint32_t MsgIdSerials::Next(int64_t t) {
    if (t == lastT_) {
        ++counter_;
    } else {
        counter_ = 0;
        lastT_ = t;
    }
    int64_t serial = t * 32 + counter_;
    // More than 32 messages in one second, or a clock set back: keep counting upwards.
    if ((issued_ > 0 || floor_) && serial <= last_) serial = last_ + 1;
    last_ = serial;
    ++issued_;
    // The result keeps the low 32 bits, which repeat after 2^27 seconds, a little over four years.
    // last_ keeps the full value, so the comparison above is not upset by the wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(serial));
}

// Replaces byte for byte, so the length stays the same. In code page 866, 0x8D and 0xE0 are
// Cyrillic letters that look like the Latin H and p put in their place; FidoNet software may take
// 0x8D for a soft line end. The unsigned copy matters: as signed chars, bytes from 0x80 up would
// count as below 0x20.
std::string FilterBodyLine(std::string_view line) {
    std::string out(line);
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            ch = ' ';
        else if (c == 0x8D)
            ch = 'H';
        else if (c == 0xE0)
            ch = 'p';
    }
    return out;
}

void AppendBodyLine(std::string& text, std::string_view line) {
    text += FilterBodyLine(line);
    text += '\r';
}

std::string MessageStart(const AnnounceIdentity& id, uint32_t serial) {
    std::string t;
    t += "AREA:" + id.areaTag + "\r";
    t += "\x01INTL " + id.withoutPoint + " " + id.withoutPoint + "\r";
    if (id.numbers.point != 0) {
        // The literal is split because F is a hex digit: written together, the escape would read
        // as \x01F.
        t += "\x01"
             "FMPT " +
             id.pointText + "\r";
        t += "\x01TOPT " + id.pointText + "\r";
    }
    t += "\x01MSGID: " + id.withoutPoint + " " + frame::Hex8(serial) + "\r";
    t += "\x01PID: Tolvane-Beta R" + std::string(kProgramRevision) + "\r";
    return t;
}

std::string MessageEnd(const AnnounceIdentity& id) {
    std::string t = "\r";
    t += "--- Tolvane-Beta R" + std::string(kProgramRevision) + "\r";
    t += " * Origin: " + std::string(kOriginText) + " (" + id.address + ")\r";
    t += "SEEN-BY: " + id.withoutPoint + "\r";
    return t;
}

// All three lines are 77 characters wide: 9 + 56 + 9 between the title's bars equals the 74 of the
// frame.
std::string AreaBox(std::string_view areaName) {
    // The title line: '>' B3, shading B0 B1 B2 three each, 56 blanks, the shading mirrored, B3.
    std::string title = ">\xB3\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2" + std::string(56, ' ') +
                        "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0\xB3";
    // Names of more than 69 characters (only a damaged index holds them) would cover the frame.
    std::string name(areaName.substr(0, std::min<size_t>(areaName.size(), 69)));
    // A name of 10 characters starts at index 32 and fills 32 to 41. One of 69 fills 3 to 71,
    // covering shading but not the bars at 1 and 76.
    size_t start = 38 - name.size() / 2 - 1;  // position 38 - n div 2, counting from 1
    title.replace(start, name.size(), name);
    std::string t;
    AppendBodyLine(t, "");
    AppendBodyLine(t, ">\xDA" + Repeat(0xC4, 74) + "\xBF");
    AppendBodyLine(t, title);
    AppendBodyLine(t, ">\xC0" + Repeat(0xC4, 74) + "\xD9");
    AppendBodyLine(t, "");
    return t;
}

std::string StatisticLines(int64_t files, int64_t bytes, int64_t areas) {
    std::string t;
    AppendBodyLine(t, "");
    AppendBodyLine(t, Repeat(0xC4, 65) + "\xCD Statistic \xCD\xC4");
    AppendBodyLine(t, "> Listed " + frame::WithThousands(files) + " files, " +
                          frame::WithThousands(bytes) + " bytes, in " + std::to_string(areas) +
                          " areas");
    AppendBodyLine(t, "");
    return t;
}

std::string CreatedText(const std::tm& now) {
    char buf[64];
    // The month counts from 0 and the year from 1900, so both are shifted. The temporary string
    // gives "%s" a terminated text and lives until the call returns.
    std::snprintf(buf, sizeof buf, "%d %s %04d, %02d:%02d:%02d", now.tm_mday,
                  std::string(frame::MonthName(now.tm_mon + 1)).c_str(), now.tm_year + 1900,
                  now.tm_hour, now.tm_min, now.tm_sec);
    return buf;
}

std::string InformationLines(const std::tm& now, std::string_view bbsName,
                             std::string_view bbsAddress) {
    std::string t;
    AppendBodyLine(t, "Filelist created: " + CreatedText(now));
    AppendBodyLine(t, "BBS name        : " + std::string(bbsName));
    AppendBodyLine(t, "FidoNet address : " + std::string(bbsAddress));
    return t;
}

// Cuts at the first bracket, since the subject puts its own around the name: "My BBS (node 5)"
// gives "My BBS". The second trim removes blanks that the filter made from control characters at
// the ends.
std::string CleanBbsName(std::string_view bbsName) {
    std::string_view cut = Trim(bbsName.substr(0, bbsName.find('(')));
    return std::string(Trim(FilterBodyLine(cut)));
}

std::string EntryLineText(std::string_view line) {
    size_t blank = line.find(' ');
    size_t n = blank == std::string_view::npos ? std::min<size_t>(12, line.size()) : blank + 1;
    return frame::UpperCase(line.substr(0, n)) + std::string(line.substr(n));
}

}  // namespace tolvane::fidonet
