// The pure parts of a file request: request names taken from display lines, batches of selected
// names that fit a message subject, the netmail request message (a stored message with its
// kludge lines), and the choice of the next message number of a netmail folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/fido_address.h"

namespace tolvane::fidonet {

// Who a request message is addressed to unless it is a transit request.
inline constexpr std::string_view kRequestRobotName = "Vemora Robot";
// The PID kludge's text.
inline constexpr std::string_view kRequestPid = "Tolvane-Beta R97.3.12";
// Attribute of a transit request: KillSent + Local.
inline constexpr uint16_t kTransitAttribute = 0x0180;
// The longest name a request carries; longer names are cut.
inline constexpr size_t kRequestNameLength = 12;
// A batch of names with its trailing space never exceeds this (the subject's width): a new name
// joins it only while name and batch together stay below it.
inline constexpr size_t kBatchLimit = 72;
// The highest number a message file gets (message numbers are signed 16-bit).
inline constexpr int32_t kMaxMessageNumber = 32767;
// The first message file a request may use: 1.msg holds the high-water mark of a netmail folder.
inline constexpr int32_t kFirstMessageNumber = 2;

// The request name of a display line: the frame characters 0xBA and 0xB3 read as blanks, leading
// blanks dropped, the first 12 characters kept, blanks around them dropped.
std::string RequestNameOfLine(std::string_view displayLine);

// The non-empty words of a space-separated name list, in order.
std::vector<std::string> RequestWords(std::string_view names);

// Collects names into batches: a batch with its trailing space never exceeds 72 characters, so
// it fits a message subject. Each batch is the names joined by single spaces, a trailing space
// included (write request trims it).
class RequestBatcher {
  public:
    // Returns the full batch that `name` does not fit into, if there is one; `name` starts the
    // next batch then.
    std::optional<std::string> Add(std::string_view name);
    // The last batch; empty when nothing is left.
    std::string Finish();

  private:
    std::string batch_;
};

// A netmail request: the names go to the BBS, or, for a transit request, to the request robot
// of the transit target, which fetches them from the BBS.
struct NetmailRequest {
    std::string names;            // space-separated request names
    std::string fromName;         // the user's name
    frame::FidoAddress own;       // origin
    frame::FidoAddress bbs;       // the BBS
    std::string bbsAddressText;   // the BBS's address as the index holds it
    uint16_t attribute = 0x0981;  // ARCMAILATTR
    bool transit = false;         // to the robot of `transitTarget`
    std::string transitTarget;    // TRSFREQ: "zone:net/node,robot name"
    std::string dateText;         // the 19-character date text
};

// The robot's address and name of a TRSFREQ value (address before the first comma, the name
// after it, cut to 36 characters); false when the address is not a full one.
bool ParseTransitTarget(std::string_view value, frame::FidoAddress& address, std::string& name);

// The whole stored message, header and text (INTL, FMPT, TOPT, FLAGS and PID kludges, each line
// ended by CR, no NUL after the text). Nullopt when a transit request's target does not parse.
std::optional<std::string> BuildRequestMessage(const NetmailRequest& request);

// The number of a "N.msg" name (the extension compared without regard to case): the decimal
// number before the dot; 0 for a name that is not a number or is above kMaxMessageNumber;
// nullopt for a name that is not a *.msg name.
std::optional<int32_t> MessageNumberOfName(std::string_view fileName);

// Chooses the next message number of a netmail folder. `counter` is the candidate of this run;
// `taken` tells whether a number's file exists, `highest` is the highest number of the folder's
// *.msg files (0 without any). Returns the number to use and advances `counter` past it; nullopt
// when the numbers above the highest are used up.
std::optional<int32_t> ChooseMessageNumber(int32_t& counter, bool candidateTaken, int32_t highest);

}  // namespace tolvane::fidonet
