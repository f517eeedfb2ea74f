// The texts of announce messages: the kludge lines at the start, the area boxes, the
// information and statistic lines, the tear and origin lines at the end, and the MSGID serials.
// Pure: the clock, the settings and the filelist come in as values.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "frame/fido_address.h"

namespace tolvane::fidonet {

inline constexpr std::string_view kProgramRevision = "97.3.12";
inline constexpr std::string_view kAnnounceToName = "All";
inline constexpr std::string_view kAnnounceFromName = "Tolvane-Beta Robot";
// The origin text of the origin line (a fixed text of the program).
inline constexpr std::string_view kOriginText = "Tolvane-Beta BBS filelist announce maker";
// A message stops taking entries once its text is longer than this.
inline constexpr size_t kPartTextLimit = 7000;
// The area tag is the setting up to its first blank, at most this long.
inline constexpr size_t kAreaTagMax = 40;

// The own address in its three forms and the area tag of the messages.
struct AnnounceIdentity {
    std::string address;  // the ADDRESS text (zone:net/node[.point] as parsed)
    frame::FidoAddress numbers;
    std::string withoutPoint;  // the text before the first '.'
    std::string pointText;     // the text after the first '.', empty when none
    std::string areaTag;

    // From the ADDRESS and ANOUNCEAREAPOST settings; false when the address does not parse
    // (zone, net or node 0) or still holds the "-1" of an unset address.
    static bool Make(std::string_view address, std::string_view areaSetting, AnnounceIdentity& out);
};

// MSGID serials: t = local seconds; a message made in the same second as the one before gets
// the next counter value; the serial is (t x 32 + counter) cut to 32 bits. Serials never repeat
// within a run, even when more than 32 messages fall into one second (the serial then runs
// ahead of the clock; see NextRunStart).
class MsgIdSerials {
  public:
    uint32_t Next(int64_t localSeconds);
    // Every serial handed out from now on lies above `last` (the last serial of earlier runs,
    // as Last() gave it), whatever the clock says.
    void StartAbove(int64_t last);
    // The last serial handed out before the cut to 32 bits (what the next run starts above).
    int64_t Last() const { return last_; }
    // The last serial handed out.
    uint32_t LastSerial() const { return static_cast<uint32_t>(last_); }
    bool Any() const { return issued_ > 0; }
    int64_t Issued() const { return issued_; }
    // The first local second whose serials lie above every serial of this run: a later run
    // that starts then or after reuses none of them.
    int64_t NextRunStart() const { return last_ / 32 + 1; }

  private:
    int64_t lastT_ = -1;
    int64_t counter_ = 0;
    int64_t last_ = 0;  // t x 32 + counter before the cut to 32 bits
    int64_t issued_ = 0;
    bool floor_ = false;  // StartAbove was given: last_ holds earlier runs' last serial
};

// Control bytes 00-08, 0B, 0C and 0E-1F become blanks, 8D becomes 'H' and E0 'p'; tab, LF and CR
// stay.
std::string FilterBodyLine(std::string_view line);
// Appends the filtered line and its CR.
void AppendBodyLine(std::string& text, std::string_view line);

// Lines 1-5 of every message: AREA, INTL, FMPT/TOPT for a point, MSGID, PID.
std::string MessageStart(const AnnounceIdentity& id, uint32_t serial);
// The empty line, the tear line, the origin line and SEEN-BY.
std::string MessageEnd(const AnnounceIdentity& id);

// The five lines of an area box (empty line, top, title, bottom, empty line), filtered.
std::string AreaBox(std::string_view areaName);
// The empty line, the statistic rule, "> Listed ..." and an empty line.
std::string StatisticLines(int64_t files, int64_t bytes, int64_t areas);
// The three information lines of the full form.
std::string InformationLines(const std::tm& now, std::string_view bbsName,
                             std::string_view bbsAddress);
// "5 March 1997, 14:03:09"
std::string CreatedText(const std::tm& now);
// The BBS name for subjects: cut at the first '(', trimmed, E0 -> 'p', 8D -> 'H', control
// bytes as blanks.
std::string CleanBbsName(std::string_view bbsName);
// The first word of an entry line (up to and including the first blank, or the first 12
// characters when there is no blank) in upper case, the rest as it stands.
std::string EntryLineText(std::string_view line);

}  // namespace tolvane::fidonet
