// Reads a type-2 packet (FTS-0001) back: the header fields and every packed message, byte for
// byte. Defensive: a short header, a truncated message or a missing end gives an error text and
// keeps what was read before it; nothing is read beyond the given bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fidonet/packet_writer.h"

namespace tolvane::fidonet {

struct ReadPacketHeader {
    frame::FidoAddress origin;       // zone from offset 34/46 (46 when 34 is 0), point from 50
    frame::FidoAddress destination;  // zone from offset 36/48, point from 52
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint16_t baud = 0;
    uint16_t packetType = 0;
    uint8_t productCodeLow = 0, productCodeHigh = 0, revisionMajor = 0, revisionMinor = 0;
    std::string password;  // 8 bytes as stored
    uint16_t auxNet = 0, capabilitySwapped = 0, capability = 0;
    uint16_t origZoneQ = 0, destZoneQ = 0, origZone2 = 0, destZone2 = 0;
    std::string productData;  // 4 bytes as stored
};

struct ReadMessage {
    uint16_t type = 0;
    frame::FidoAddress origin;       // node and net only
    frame::FidoAddress destination;  // node and net only
    uint16_t attribute = 0;
    uint16_t cost = 0;
    std::string dateField;  // the 20 bytes as stored
    std::string toName, fromName, subject, text;
};

struct ReadPacket {
    ReadPacketHeader header;
    std::vector<ReadMessage> messages;
    bool complete = false;  // ended with the two zero bytes and nothing after them
    std::string error;      // empty when the packet is well formed
};

ReadPacket DecodePacket(std::string_view bytes);

// The text split into its CR-ended lines (a last line without CR counts too).
std::vector<std::string> MessageLines(std::string_view text);

}  // namespace tolvane::fidonet
