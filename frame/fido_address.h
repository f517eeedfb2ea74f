// FidoNet addresses (zone:net/node with an optional .point) and the date text of FidoNet
// messages. Pure functions: no settings, no clock, no files.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tolvane::frame {

// The four numbers of an address, each a signed 16-bit value.
struct FidoAddress {
    int16_t zone = 0;
    int16_t net = 0;
    int16_t node = 0;
    int16_t point = 0;

    friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

enum class AddressPart { kZone, kNet, kNode, kPoint };

// One number of an address text, each taken from the whole text:
//   zone  the characters before the first ':'            (0 when there is no ':')
//   net   after the first ':' (if any), up to the first '/' (if any)
//   node  after the first '/' (if any), up to the first '.' (if any)
//   point the characters after the first '.'           (0 when there is no '.')
// A part that is not a signed 16-bit decimal number (blanks around it allowed) is 0.
int16_t ParseAddressPart(std::string_view text, AddressPart part);

// Fills `address` with all four parts; true only when zone, net and node are all non-zero
// (the point may be 0). `address` is filled on failure too.
bool ParseAddress(std::string_view text, FidoAddress& address);
// A transit request target (TRSFREQ): at most 40 characters, an address with non-zero zone, net
// and node, a comma and a text that is not blank.
bool IsTransitTarget(std::string_view value);

// "zone:net/node", and ".point" when the point is not 0. Plain signed decimal numbers.
std::string AddressText(const FidoAddress& address);
// "zone:net/node" with "zone:" left out when the zone is 0 (the form of the INTL kludge).
std::string IntlAddressText(const FidoAddress& address);
// The text up to (not including) the first '.'; the whole text when there is none.
std::string_view AddressWithoutPoint(std::string_view text);
// The text after the first '.'; empty when there is none.
std::string_view AddressPointText(std::string_view text);

// Reduces a text line in place to the first FidoNet address found in it (upper-cased, with the
// letter O read as the digit 0, a trailing '.' dropped). Runs of digits and 'H' are scanned so
// that texts such as opening hours ("24H:") are skipped rather than taken for a zone. Returns
// false and empties the line when no address is found.
bool FindAddress(std::string& line);

// The 19-character date text of FidoNet messages, "DD Mon YY  hh:mm:ss" (two blanks before the
// time), from a broken-down local time. Out-of-range fields are clamped so that the text always
// has 19 characters.
std::string FidoDateText(const std::tm& time);

// English month names, month 1-12.
std::string_view MonthAbbreviation(int month);
std::string_view MonthName(int month);

}  // namespace tolvane::frame
