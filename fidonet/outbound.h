// The Binkley-style outbound: names of request lists, busy flags and flow files, point
// directories. Files there are looked up, created and replaced through the file layer
// (platform/sys/file.h: ResolveNoCase, CreateFlagFile, ReplaceFile).
//
// Names are written in lower case (binkd and its kin look for point directories in lower case):
//   node 2:123/45    -> 007b002d.req  007b002d.bsy  007b002d.dlo
//   point 2:123/45.6 -> 007b002d.pnt/00000006.req  ...
// The zone is never part of a name. Reading ignores case, so files other programs wrote in upper
// case are found too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frame/fido_address.h"
#include "platform/sys/file.h"

namespace tolvane::platform {
class RemoveFileOnSignal;
}

namespace tolvane::fidonet {

// "NNNNnnnn" for a node, "NNNNnnnn.pnt/0000pppp" for a point: four lower-case hex digits each.
std::string OutboundBaseName(const frame::FidoAddress& address);
std::string RequestListName(const frame::FidoAddress& address);
std::string BusyFlagName(const frame::FidoAddress& address);
// The flow file with the given extension (lower-cased, e.g. "dlo").
std::string FlowFileName(const frame::FidoAddress& address, std::string_view extension);
// "NNNNnnnn.pnt" for a point, empty for a node.
std::string PointDirectoryName(const frame::FidoAddress& address);

// Four hex digits (either case) as a number; false when the text is not exactly that.
bool ParseHex4(std::string_view text, uint16_t& value);

// A node's busy flag held by this program while it writes the node's request list, so the
// mailer leaves the list alone. The flag is removed when the object goes, and by the signal
// handler when a signal ends the run meanwhile (a question may be open then).
class HeldBusyFlag {
  public:
    enum class Result {
        kHeld,     // our flag exists
        kGivenUp,  // another program holds the flag and `retry` said no
        kFailed,   // the flag could not be made (`Failure()` says why)
    };
    HeldBusyFlag();
    ~HeldBusyFlag();
    HeldBusyFlag(const HeldBusyFlag&) = delete;
    HeldBusyFlag& operator=(const HeldBusyFlag&) = delete;

    // Makes `relative` ("007b002d.bsy", "007b002d.pnt/00000006.bsy") under `outbound`
    // exclusively. While a flag of that name exists (in any case), `retry` is asked whether to
    // look again.
    Result Acquire(const std::filesystem::path& outbound, std::string_view relative,
                   const std::function<bool()>& retry);
    // Removes our flag now.
    void Release();
    const std::filesystem::path& Path() const { return path_; }
    const platform::FileStatus& Failure() const { return failure_; }

  private:
    std::filesystem::path path_;
    std::unique_ptr<platform::RemoveFileOnSignal> onSignal_;
    platform::FileStatus failure_;
};

}  // namespace tolvane::fidonet
