// The Binkley-style outbound: names of request lists, busy flags and flow files, point
// directories, case-insensitive look-ups and atomic replacement of files.
//
// Names are written in lower case (binkd and its kin look for point directories in lower case):
//   node 2:123/45    -> 007b002d.req  007b002d.bsy  007b002d.dlo
//   point 2:123/45.6 -> 007b002d.pnt/00000006.req  ...
// The zone is never part of a name. Reading ignores case, so files other programs wrote in upper
// case are found too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/fido_address.h"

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

// `relative` ('/'-separated) under `dir`, each component matched without regard to case (an
// exact match wins). Where a component does not exist, the rest is appended as given, so the
// result is the name to create.
std::filesystem::path ResolveNoCase(const std::filesystem::path& dir, std::string_view relative);
bool ExistsNoCase(const std::filesystem::path& dir, std::string_view relative);

// Creates a busy flag exclusively (O_CREAT | O_EXCL); false when it exists or cannot be made.
bool CreateBusyFlag(const std::filesystem::path& path);

// Writes `bytes` to `temp` (same directory as `target`), flushes it to disk and renames it over
// `target`. On failure the temporary file is removed and `target` is left as it was.
bool ReplaceFileAtomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view bytes);

}  // namespace tolvane::fidonet
