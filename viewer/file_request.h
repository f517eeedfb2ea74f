// The request command: asks what to request (the name, the selected entries, or a typed line)
// and writes it into the outbound of the current work group, the selected entries in batches
// that fit a message subject. The viewer's Enter, Alt-J, Ctrl-Enter, "r~E~quest" and magic words
// end here; the open filelist reaches it through RequestSubject.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fidonet/request_writer.h"

namespace tolvane::viewer {

// What a request needs of the open filelist.
class RequestSubject {
  public:
    virtual ~RequestSubject() = default;
    // The BBS's address (the index header's); empty while it is not known.
    virtual std::string BbsAddress() const = 0;
    // The file entries in index order, numbered from 1.
    virtual uint32_t EntryCount() const = 0;
    virtual uint8_t EntryState(uint32_t entry) const = 0;
    // The entry's line of the filelist; false when it cannot be read.
    virtual bool ReadEntryLine(uint32_t entry, std::string& line) = 0;
};

enum class RequestEnd {
    kDone,        // written, declined or nothing to do: the viewer goes on
    kReadError,   // a selected entry's line could not be read: the viewer ends with "read error"
    kWriteError,  // the outbound could not be written: the viewer ends with "write error"
};

struct RequestRun {
    RequestEnd end = RequestEnd::kDone;
    std::string reason;  // for the errors: the file and why
};

// The request settings of the run: the current work group's, the user's name (USERNAME, else
// the account's name).
fidonet::RequestPlace CurrentRequestPlace();

// The request command with a display line, a magic word or nothing (the selection). The text
// "Files" (exactly) is requested alone, whatever is selected.
RequestRun RequestCommand(RequestSubject& subject, std::string_view text);
// The line request: the typed line, pre-filled with the display line's first word, requested as
// it stands; a transit request goes to the robot of TRSFREQ.
RequestRun LineRequestCommand(RequestSubject& subject, std::string_view displayLine, bool transit);

// The state of a selected entry: 2 and 3 (selected), 5 (new version, selected).
bool RequestSelectedState(uint8_t state);

}  // namespace tolvane::viewer
