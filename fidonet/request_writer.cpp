#include "fidonet/request_writer.h"

#include <cerrno>
#include <optional>

#include "fidonet/outbound.h"
#include "fidonet/ready_requests.h"
#include "fidonet/request_message.h"
#include "fidonet/stored_message.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/fido_address.h"
#include "frame/strings.h"
#include "platform/sys/directory.h"
#include "platform/sys/environment.h"
#include "platform/sys/file.h"

namespace tolvane::fidonet {
namespace fs = std::filesystem;
namespace {

// A request list larger than this is not one: the request is refused rather than read.
constexpr uint64_t kMaxRequestList = 16u << 20;
// How often a message number is chosen again when another program takes it first.
constexpr int kNumberAttempts = 20;

RequestResult Refused(std::string message) {
    return {RequestOutcome::kRefused, std::move(message), {}};
}
RequestResult WriteError(const fs::path& path, const platform::FileStatus& status) {
    return {RequestOutcome::kWriteError, path.string() + ": " + status.Reason(), path};
}

fs::path OutboundDir(const RequestPlace& place) {
    const std::string& path = place.settings.outboundPath;
    return path.empty() ? fs::path(".") : fs::path(path);
}

// The outbound must be a directory that exists; the message when it is not.
std::optional<std::string> CheckOutbound(const fs::path& dir) {
    platform::FileInfo info;
    if (platform::FileStatus st = platform::StatPath(dir, info); !st)
        return "Outbound directory " + dir.string() + ": " + st.Reason();
    if (!info.isDirectory) return "Outbound " + dir.string() + " is not a directory";
    return std::nullopt;
}

// The first file the request makes in the outbound could not be created: nothing was written,
// so the user is told and the run goes on (a directory we may not write into, a read-only disk).
RequestResult CreateRefused(const fs::path& path, const platform::FileStatus& status) {
    if (status.error == EACCES || status.error == EPERM || status.error == EROFS ||
        status.error == ENOENT || status.error == ENOTDIR)
        return Refused("Can't create " + path.string() + ": " + status.Reason());
    return WriteError(path, status);
}

std::tm LocalTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The directory of the BBS's files: the outbound, or its point directory (made when missing).
// Refused when the point directory is not a real directory of the outbound.
std::optional<std::string> PlaceDirectory(const fs::path& outbound, const frame::FidoAddress& bbs,
                                          fs::path& dir) {
    dir = outbound;
    if (bbs.point == 0) return std::nullopt;
    const std::string name = PointDirectoryName(bbs);
    fs::path found = platform::LookUpNoCase(outbound, name);
    if (found.empty()) {
        found = outbound / name;
        platform::MakeDirectory(found);  // a failure shows in the files made inside
    } else if (platform::IsSymbolicLink(found)) {
        return "Point directory " + found.string() + " is a symbolic link";
    } else if (!fs::is_directory(found)) {
        return "Point directory " + found.string() + " is not a directory";
    }
    dir = found;
    return std::nullopt;
}

}  // namespace

RequestResult RequestWriter::Write(std::string_view names, std::string_view bbsAddress,
                                   bool transit, const RequestPlace& place,
                                   const RequestHooks& hooks) {
    frame::WriteLog("GnFreq: " + std::string(names) + ", " + std::string(bbsAddress));
    RequestResult result = place.settings.binkleyStyle && !transit
                               ? WriteList(names, bbsAddress, place, hooks)
                               : WriteMessage(names, bbsAddress, transit, place, hooks);
    if (result.outcome == RequestOutcome::kWritten) InvalidateReadyRequests();
    return result;
}

RequestResult RequestWriter::WriteList(std::string_view names, std::string_view bbsAddress,
                                       const RequestPlace& place, const RequestHooks& hooks) {
    frame::FidoAddress bbs;
    if (!frame::ParseAddress(bbsAddress, bbs))
        return Refused("BBS address " + std::string(bbsAddress) + " is not a FidoNet address");
    const fs::path outbound = OutboundDir(place);
    if (auto problem = CheckOutbound(outbound)) return Refused(*problem);
    fs::path dir;
    if (auto problem = PlaceDirectory(outbound, bbs, dir)) return Refused(*problem);
    // The last component of the base name: "007b002d", or "00000006" inside a point directory.
    std::string leaf = OutboundBaseName(bbs);
    leaf = leaf.substr(leaf.rfind('/') + 1);

    HeldBusyFlag busy;
    switch (busy.Acquire(dir, leaf + ".bsy", hooks.retryWhileBusy)) {
        case HeldBusyFlag::Result::kHeld:
            break;
        case HeldBusyFlag::Result::kGivenUp:
            return {RequestOutcome::kAbandoned, {}, {}};
        case HeldBusyFlag::Result::kFailed:
            return CreateRefused(dir / (leaf + ".bsy"), busy.Failure());
    }

    fs::path list = platform::LookUpNoCase(dir, leaf + ".req");
    std::string content;
    if (list.empty()) {
        list = dir / (leaf + ".req");
    } else if (platform::IsSymbolicLink(list)) {
        return Refused("Request list " + list.string() + " is a symbolic link");
    } else if (platform::FileStatus st = platform::ReadWholeFile(list, content, kMaxRequestList);
               !st) {
        return Refused("Request list " + list.string() + ": " + st.Reason());
    }
    // Added to the end of the list, on a line of their own.
    if (!content.empty() && content.back() != '\n' && content.back() != '\r') content += "\r\n";
    for (const std::string& word : RequestWords(names)) content += word + "\r\n";
    if (platform::FileStatus st = platform::ReplaceFile(list, content); !st)
        return WriteError(list, st);

    // The flow file that makes the mailer call: left as it is when there is one.
    const std::string flowName = leaf + "." + frame::LowerCase(place.settings.binkMailAttr);
    if (!place.settings.binkMailAttr.empty() && platform::LookUpNoCase(dir, flowName).empty() &&
        !platform::IsSymbolicLink(dir / flowName))
        platform::CreateFlagFile(dir / flowName);
    busy.Release();
    return {RequestOutcome::kWritten, {}, list};
}

RequestResult RequestWriter::WriteMessage(std::string_view names, std::string_view bbsAddress,
                                          bool transit, const RequestPlace& place,
                                          const RequestHooks& hooks) {
    NetmailRequest request;
    if (!frame::ParseAddress(bbsAddress, request.bbs))
        return Refused("BBS address " + std::string(bbsAddress) + " is not a FidoNet address");
    if (!place.settings.AddressSet()) return Refused("Yor Fidonet address in TOLVANE.INI missing");
    if (!frame::ParseAddress(place.settings.address, request.own))
        return Refused("Own address " + place.settings.address + " is not a FidoNet address");
    const fs::path outbound = OutboundDir(place);
    if (auto problem = CheckOutbound(outbound)) return Refused(*problem);
    request.names = std::string(names);
    request.fromName = place.userName;
    request.bbsAddressText = std::string(bbsAddress);
    request.attribute = place.settings.arcMailAttr;
    request.transit = transit;
    request.transitTarget = place.settings.trsFreq;
    request.dateText = frame::FidoDateText(hooks.now ? hooks.now() : LocalTimeNow());
    const std::optional<std::string> bytes = BuildRequestMessage(request);
    if (!bytes) return Refused("Transit address " + place.settings.trsFreq + " is not usable");

    for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
        std::vector<platform::DirEntry> entries;
        int error = 0;
        if (!platform::ListDirectory(outbound, platform::kAttrAll, entries, &error))
            return CreateRefused(outbound, platform::FileStatus{error});
        int32_t highest = 0;
        bool taken = false;
        const std::string candidate = std::to_string(counter_) + ".msg";
        for (const auto& e : entries) {
            if (std::optional<int32_t> n = MessageNumberOfName(e.name))
                highest = std::max(highest, *n);
            taken = taken || platform::SameNameNoCase(e.name, candidate);
        }
        const std::optional<int32_t> number = ChooseMessageNumber(counter_, taken, highest);
        if (!number) return Refused("No free message number left in " + outbound.string());
        const fs::path target = outbound / (std::to_string(*number) + ".msg");
        platform::AtomicFile file;
        if (platform::FileStatus st = file.Begin(target); !st) return CreateRefused(target, st);
        file.Write(*bytes);
        const platform::FileStatus st = file.CommitNew();
        if (st) return {RequestOutcome::kWritten, {}, target};
        if (st.error != EEXIST) return WriteError(target, st);
        // Another program took the number meanwhile: choose again.
    }
    return Refused("No free message number left in " + outbound.string());
}

RequestWriter& RunRequestWriter() {
    static RequestWriter writer;
    return writer;
}

std::string DefaultUserName() {
    std::string name(frame::Trim(platform::AccountName()));
    if (name.size() > kFromNameSize) name.resize(kFromNameSize);
    return name;
}

}  // namespace tolvane::fidonet
