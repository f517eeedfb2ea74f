/*
 * Turns FidoNet addresses into outbound file names and holds a busy flag file against other
 * programs. The name functions build on NodeBase(), net before node, and add their suffix. In
 * HeldBusyFlag a non-empty path_ means that the flag is ours: Acquire() sets it, and Release(),
 * which the destructor also runs, clears it.
 */
#include "fidonet/outbound.h"

#include <cerrno>

#include "frame/cp866.h"
#include "platform/posix/signals/signals.h"

namespace tolvane::fidonet {
namespace {

std::string Hex4(int16_t value) {
    static const char kDigits[] = "0123456789abcdef";
    // Unsigned, so that the shifts bring in no sign bits: -1 gives "ffff".
    const auto v = static_cast<uint16_t>(value);
    std::string out(4, '0');
    for (int i = 3, shift = 0; i >= 0; --i, shift += 4)
        out[static_cast<size_t>(i)] = kDigits[(v >> shift) & 0xF];
    return out;
}

std::string NodeBase(const frame::FidoAddress& a) {
    return Hex4(a.net) + Hex4(a.node);
}

}  // namespace

std::string OutboundBaseName(const frame::FidoAddress& a) {
    if (a.point == 0) return NodeBase(a);
    // Net 5020, node 1042, point 17 gives "139c0412.pnt/00000011".
    return NodeBase(a) + ".pnt/0000" + Hex4(a.point);
}

std::string RequestListName(const frame::FidoAddress& a) {
    return OutboundBaseName(a) + ".req";
}
std::string BusyFlagName(const frame::FidoAddress& a) {
    return OutboundBaseName(a) + ".bsy";
}
std::string FlowFileName(const frame::FidoAddress& a, std::string_view extension) {
    return OutboundBaseName(a) + "." + frame::LowerCase(extension);
}
std::string PointDirectoryName(const frame::FidoAddress& a) {
    return a.point == 0 ? std::string() : NodeBase(a) + ".pnt";
}

bool ParseHex4(std::string_view text, uint16_t& value) {
    if (text.size() != 4) return false;
    unsigned v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // "1A2f" runs through 1, 26 and 418 to 6703. Four digits reach 65535 at most, so the cast
        // below cuts nothing.
        v = v * 16 + d;
    }
    value = static_cast<uint16_t>(v);
    return true;
}

// Defined here because the header only declares RemoveFileOnSignal, and unique_ptr needs the
// complete type to delete it.
HeldBusyFlag::HeldBusyFlag() = default;

HeldBusyFlag::~HeldBusyFlag() {
    Release();
}

HeldBusyFlag::Result HeldBusyFlag::Acquire(const std::filesystem::path& outbound,
                                           std::string_view relative,
                                           const std::function<bool()>& retry) {
    Release();
    for (;;) {
        // Looked up anew in each round, as the flag may have gone or come back in another case.
        const std::filesystem::path flag = platform::ResolveNoCase(outbound, relative);
        if (!platform::PathExists(flag)) {
            failure_ = platform::CreateFlagFile(flag);
            if (failure_) {
                path_ = flag;
                onSignal_ = std::make_unique<platform::RemoveFileOnSignal>(flag);
                return Result::kHeld;
            }
            // EEXIST means that another program made the flag after the check above, so it counts
            // as busy and not as a failure.
            if (failure_.error != EEXIST) return Result::kFailed;
        }
        if (!retry || !retry()) return Result::kGivenUp;
    }
}

// The signal handler lets go of the name first: once the flag is gone the mailer may make its
// own, which a late signal must not remove.
void HeldBusyFlag::Release() {
    onSignal_.reset();
    if (!path_.empty()) platform::RemoveFile(path_);
    path_.clear();
}

}  // namespace tolvane::fidonet
