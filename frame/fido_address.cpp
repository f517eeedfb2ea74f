/*
 * Takes FidoNet addresses apart, writes them back as text, finds one inside a free line and
 * formats message dates. ParseAddressPart reads each number independently from the whole text and
 * reports an unusable one as 0, so ParseAddress can decide by looking for zeros. FindAddress
 * checks the shape of the text and not the size of the numbers; its result needs ParseAddress when
 * the values matter. Date fields out of range are clamped, not refused.
 */
#include "frame/fido_address.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "frame/cp866.h"
#include "frame/strings.h"

namespace tolvane::frame {
namespace {

// Signed 16-bit decimal with blanks around it; anything else is 0.
int16_t ParseNumber(std::string_view text) {
    text = Trim(text);
    size_t i = 0;
    const size_t end = text.size();
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= end) return 0;
    int32_t value = 0;
    for (; i < end; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        // Stops above 32768 rather than 32767 so that "-32768" still gets through; positive 32768
        // is refused once the sign is applied. Leaving here also keeps value from overflowing,
        // however long the text is.
        if (value > 32768) return 0;
    }
    if (negative) value = -value;
    if (value > 32767) return 0;
    return static_cast<int16_t>(value);
}

bool IsDigitOrH(char c) {
    return (c >= '0' && c <= '9') || c == 'H';
}

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

int Clamp(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

int16_t ParseAddressPart(std::string_view text, AddressPart part) {
    switch (part) {
        case AddressPart::kZone: {
            size_t colon = text.find(':');
            if (colon == std::string_view::npos) return 0;
            return ParseNumber(text.substr(0, colon));
        }
        case AddressPart::kNet: {
            size_t colon = text.find(':');
            if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
            return ParseNumber(text.substr(0, text.find('/')));
        }
        case AddressPart::kNode: {
            // Without a '/' the text up to the '.' is taken as the node, so "5020" gives 5020 for
            // both net and node; "2:5020/1042.7" gives node 1042.
            size_t slash = text.find('/');
            if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
            return ParseNumber(text.substr(0, text.find('.')));
        }
        case AddressPart::kPoint: {
            size_t dot = text.find('.');
            if (dot == std::string_view::npos) return 0;
            return ParseNumber(text.substr(dot + 1));
        }
    }
    return 0;
}

bool ParseAddress(std::string_view text, FidoAddress& address) {
    address.zone = ParseAddressPart(text, AddressPart::kZone);
    address.net = ParseAddressPart(text, AddressPart::kNet);
    address.node = ParseAddressPart(text, AddressPart::kNode);
    address.point = ParseAddressPart(text, AddressPart::kPoint);
    return address.zone != 0 && address.net != 0 && address.node != 0;
}

std::string AddressText(const FidoAddress& a) {
    std::string text =
        std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) text += "." + std::to_string(a.point);
    return text;
}

std::string IntlAddressText(const FidoAddress& a) {
    std::string text = std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.zone != 0) text = std::to_string(a.zone) + ":" + text;
    return text;
}

std::string_view AddressWithoutPoint(std::string_view text) {
    return text.substr(0, text.find('.'));
}

std::string_view AddressPointText(std::string_view text) {
    size_t dot = text.find('.');
    return dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
}

bool FindAddress(std::string& line) {
    line = UpperCase(line);
    std::replace(line.begin(), line.end(), 'O', '0');
    // Every pass removes at least one character other than a blank, so the loop ends.
    for (;;) {
        // The added blank stops the digit scans below before the end of the line, so the index
        // after a run is valid.
        line = std::string(Trim(line)) + ' ';
        size_t p = line.find(':');
        if (p == std::string::npos) break;
        if (p == 0) {
            line.erase(0, 1);
            continue;
        }
        if (!IsDigitOrH(line[p - 1])) {
            line.erase(0, p + 1);
            continue;
        }
        size_t start = p;
        while (start > 0 && IsDigitOrH(line[start - 1])) --start;
        // Cuts the line so that the candidate begins at 0. For "N0DE 2:5020/1042. " start is 5, p
        // goes from 6 to 1, the '/' is found at 6, and dropping the closing '.' at the end leaves
        // "2:5020/1042".
        line.erase(0, start);
        p -= start;
        size_t q = p + 1;
        while (q < line.size() && IsDigitOrH(line[q])) ++q;
        if (q >= line.size() || line[q] != '/') {
            // No net and '/' follow the colon, as in "24H: 2:5020/1" or "12:30 2:5020/1": drop the
            // false start and scan what comes after it.
            line.erase(0, q);
            continue;
        }
        size_t r = q + 1;
        while (r < line.size() && IsDigitOrH(line[r])) ++r;
        if (r < line.size() && line[r] == '.') {
            ++r;
            while (r < line.size() && IsDigitOrH(line[r])) ++r;
        }
        line.erase(r);
        size_t h = line.find('H');
        // The runs let 'H' in so that it shows up here: a candidate containing one is no address,
        // and scanning resumes behind the letter.
        if (h != std::string::npos) {
            line.erase(0, h + 1);
            continue;
        }
        if (!line.empty() && line.back() == '.') line.pop_back();
        return true;
    }
    line.clear();
    return false;
}

std::string_view MonthAbbreviation(int month) {
    return MonthName(month).substr(0, 3);
}

std::string_view MonthName(int month) {
    return kMonthNames[Clamp(month, 1, 12) - 1];
}

std::string FidoDateText(const std::tm& t) {
    char buf[32];
    // The precision .3 is what ends the month, because data() points into the full name, which can
    // go on after three letters. tm_mon counts from 0, hence the + 1. The double remainder keeps
    // the year in 00-99 even when it is negative: -1 gives 99.
    std::snprintf(buf, sizeof buf, "%02d %.3s %02d  %02d:%02d:%02d", Clamp(t.tm_mday, 1, 31),
                  MonthAbbreviation(t.tm_mon + 1).data(), ((t.tm_year + 1900) % 100 + 100) % 100,
                  Clamp(t.tm_hour, 0, 23), Clamp(t.tm_min, 0, 59), Clamp(t.tm_sec, 0, 59));
    return buf;
}

bool IsTransitTarget(std::string_view value) {
    // The limit covers the whole value, comma and following text included.
    if (value.size() > 40) return false;
    size_t comma = value.find(',');
    if (comma == std::string_view::npos || Trim(value.substr(comma + 1)).empty()) return false;
    FidoAddress address;
    return ParseAddress(value.substr(0, comma), address);
}

}  // namespace tolvane::frame
