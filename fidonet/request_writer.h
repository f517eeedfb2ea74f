// Writes file requests into the mailer's outbound, in one of two styles:
//
//   Binkley style: the names, one per line (CR LF), are added to the BBS's request list
//     007b002d.req (a point's: 007b002d.pnt/00000006.req, the directory made when missing), and
//     an empty flow file 007b002d.dlo beside it makes the mailer call. While the list is written
//     the node's busy flag 007b002d.bsy is held, so the mailer never sends a half-written list;
//     the list is replaced as a whole, so a failed write leaves the old one.
//   Netmail style: one stored message N.msg to "Vemora Robot" at the BBS with the request names
//     in the subject (or, for a transit request, to the robot of TRSFREQ). The message is written
//     under a hidden temporary name and appears under its number only when complete, never over
//     an existing message.
//
// Existing outbound files are found without regard to case; new ones get lower-case names.
// Nothing is ever written outside the outbound directory: a point directory, a request list or a
// flow file that is a symbolic link is refused.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "frame/settings.h"

namespace tolvane::fidonet {

// The request settings of the current work group (an empty OUTBOUNDPATH is the current
// directory), and the user's name, the sender of netmail requests.
struct RequestPlace {
    frame::RequestSettings settings;
    std::string userName;
};

enum class RequestOutcome {
    kWritten,     // the request is in the outbound
    kAbandoned,   // the user gave up while the node was busy; nothing was written
    kRefused,     // nothing was written; `message` says why (shown to the user, the run goes on)
    kWriteError,  // writing failed; nothing half-written was left; `message` gives the reason
};

struct RequestResult {
    RequestOutcome outcome = RequestOutcome::kWritten;
    std::string message;
    std::filesystem::path file;  // the request list or message written
};

struct RequestHooks {
    // The node's busy flag is held by another program: true to look again.
    std::function<bool()> retryWhileBusy;
    // The local time of the message's date text.
    std::function<std::tm()> now;
};

// One writer per run: it keeps the message number counter, which starts at 2 (1.msg is the
// high-water mark of a netmail folder) and is checked against the disk before every message.
class RequestWriter {
  public:
    // Writes one request: `names` are request names separated by blanks, `bbsAddress` the BBS's
    // address text. A transit request is always a netmail message. Logs "GnFreq: " first.
    RequestResult Write(std::string_view names, std::string_view bbsAddress, bool transit,
                        const RequestPlace& place, const RequestHooks& hooks);

    int32_t Counter() const { return counter_; }

  private:
    RequestResult WriteList(std::string_view names, std::string_view bbsAddress,
                            const RequestPlace& place, const RequestHooks& hooks);
    RequestResult WriteMessage(std::string_view names, std::string_view bbsAddress, bool transit,
                               const RequestPlace& place, const RequestHooks& hooks);

    int32_t counter_ = 2;
};

// The writer of the run.
RequestWriter& RunRequestWriter();

// The sender's name when none is configured: the full name of the account (the first field of
// its GECOS entry), else the login name; at most 36 characters.
std::string DefaultUserName();

}  // namespace tolvane::fidonet
