// File requests from the viewer: each entry point checks its own conditions, makes sure the
// BBS's address is known (the BBS information edit opens with the address focused when it is
// empty), and hands the open filelist to the request command.
#include "viewer/request_commands.h"

#include "frame/settings.h"
#include "ui/dialogs.h"
#include "viewer/bbs_info_edit.h"
#include "viewer/file_request.h"
#include "viewer/info_commands.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

// The open filelist as the request command sees it.
class SessionSubject : public RequestSubject {
  public:
    explicit SessionSubject(ViewerSession& s) : s_(s) {}
    std::string BbsAddress() const override { return s_.header.address; }
    uint32_t EntryCount() const override { return s_.files.Count(); }
    uint8_t EntryState(uint32_t entry) const override { return s_.files.State(entry); }
    bool ReadEntryLine(uint32_t entry, std::string& line) override {
        int64_t next = 0;
        return s_.text.ReadLine(s_.files.Offset(entry), line, next);
    }

  private:
    ViewerSession& s_;
};

// True when the BBS's address is known, asking for it when it is not; a changed address marks
// the header changed.
bool KnowBbsAddress(ViewerSession& s) {
    if (s.header.address.empty()) EditSessionBbsInformation(s, BbsInfoMode::kBeforeRequest);
    return !s.header.address.empty();
}

// A read or write error ends the viewer (with "read error" / "write error"); the reason goes
// with it.
CommandResult Finish(ViewerSession& s, const RequestRun& run) {
    if (run.end == RequestEnd::kReadError) s.readError = true;
    if (run.end == RequestEnd::kWriteError) s.writeError = true;
    if (run.end != RequestEnd::kDone) s.errorReason = run.reason;
    return CommandResult::kKeyLoop;
}

}  // namespace

CommandResult Request(ViewerSession& s) {
    SessionSubject subject(s);
    if (!s.CursorIsEntry()) {
        if (!s.requestsEnabled) return CommandResult::kKeyLoop;
        return Finish(s, RequestCommand(subject, ""));
    }
    if (!s.requestsEnabled) {
        if (!frame::Config().AddressSet())
            ui::Message({"Yor Fidonet address in TOLVANE.INI missing"});
        return CommandResult::kKeyLoop;
    }
    if (!KnowBbsAddress(s)) return CommandResult::kKeyLoop;
    return Finish(s, RequestCommand(subject, s.CursorText()));
}

CommandResult LineRequest(ViewerSession& s) {
    if (s.CursorText().empty() || !KnowBbsAddress(s)) return CommandResult::kKeyLoop;
    SessionSubject subject(s);
    return Finish(s, LineRequestCommand(subject, s.CursorText(), false));
}

CommandResult TransitRequest(ViewerSession& s) {
    const frame::Settings& c = frame::Config();
    if (s.CursorText().empty() || !s.CursorIsEntry() || !s.requestsEnabled || c.binkleyStyle ||
        c.trsFreq.empty() || !KnowBbsAddress(s))
        return CommandResult::kKeyLoop;
    SessionSubject subject(s);
    return Finish(s, LineRequestCommand(subject, s.CursorText(), true));
}

CommandResult RequestSelected(ViewerSession& s) {
    if (!s.AnySelected(false)) {
        ui::Message({"Selected file(s) not found"});
        return CommandResult::kKeyLoop;
    }
    if (!KnowBbsAddress(s)) return CommandResult::kKeyLoop;
    SessionSubject subject(s);
    return Finish(s, RequestCommand(subject, ""));
}

CommandResult RequestMagicWord(ViewerSession& s, const std::string& name) {
    SessionSubject subject(s);
    return Finish(s, RequestCommand(subject, name));
}

}  // namespace tolvane::viewer
