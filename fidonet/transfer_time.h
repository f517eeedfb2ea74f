// Receive times of byte totals over modem lines, as the transfer-time window shows them.
#pragma once

#include <array>
#include <string>

namespace tolvane::fidonet {

// Line speeds in bits per second, one window row each, top to bottom.
inline constexpr std::array<int, 14> kLineSpeeds{300,   1200,  2400,  4800,  7200,  9600,  12000,
                                                 14400, 16800, 19200, 21600, 28800, 33600, 64000};

// The whole seconds `totalBytes` take at `bitsPerSecond` (bits / 8 bytes a second, nothing for
// protocol overhead).
double TransferSeconds(double totalBytes, int bitsPerSecond);

// The text of one cell: "    ---" when the time is 0, else the days right-aligned in 4, "-",
// and hh:mm:ss with leading zeros ("   0-00:58:15").
std::string TransferTimeText(double totalBytes, int bitsPerSecond);

}  // namespace tolvane::fidonet
