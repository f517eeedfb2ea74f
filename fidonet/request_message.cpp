/*
 * Turns picked display lines into file names and packs them into stored netmail request messages.
 * RequestBatcher groups names into subject-sized batches, and BuildRequestMessage makes one
 * message of a batch, addressed to the board itself or to a transit system. The number functions
 * read message numbers from file names and choose a free one.
 */
#include "fidonet/request_message.h"

#include <algorithm>

#include "fidonet/stored_message.h"
#include "frame/cp866.h"
#include "frame/strings.h"

namespace tolvane::fidonet {

std::string RequestNameOfLine(std::string_view displayLine) {
    std::string line(displayLine);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\xBA' || c == '\xB3'; }, ' ');
    std::string_view name = frame::TrimLeft(line);
    // Cutting after the left trim counts the width from the first visible character; the second
    // trim drops blanks the cut left at the end.
    name = name.substr(0, std::min(name.size(), kRequestNameLength));
    return std::string(frame::Trim(name));
}

std::vector<std::string> RequestWords(std::string_view names) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < names.size()) {
        const size_t end = std::min(names.find(' ', i), names.size());
        if (end > i) words.emplace_back(names.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

std::optional<std::string> RequestBatcher::Add(std::string_view name) {
    std::optional<std::string> full;
    // Each name is stored with a blank after it, so a batch of several names stays within
    // kBatchLimit, blank included. A longer name is still accepted into an empty batch.
    if (!batch_.empty() && name.size() + batch_.size() >= kBatchLimit) {
        full = std::move(batch_);
        batch_.clear();
    }
    batch_.append(name);
    batch_ += ' ';
    return full;
}

std::string RequestBatcher::Finish() {
    std::string last = std::move(batch_);
    batch_.clear();
    return last;
}

bool ParseTransitTarget(std::string_view value, frame::FidoAddress& address, std::string& name) {
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos) return false;
    if (!frame::ParseAddress(value.substr(0, comma), address)) return false;
    // Splitting at the first comma leaves later commas in the name.
    name = std::string(value.substr(comma + 1).substr(0, kToNameSize));
    return true;
}

std::optional<std::string> BuildRequestMessage(const NetmailRequest& r) {
    const std::string names(frame::Trim(r.names));
    StoredMessageHeader h;
    h.fromName = r.fromName;
    h.dateTime = r.dateText;
    h.attribute = r.attribute;
    frame::FidoAddress dest = r.bbs;
    if (r.transit) {
        // The mail goes to the transit system, so the board's address moves into the subject:
        // "FREQ A.ZIP 2:5020/1".
        if (!ParseTransitTarget(r.transitTarget, dest, h.toName)) return std::nullopt;
        h.attribute = kTransitAttribute;
        h.subject = "FREQ " + names + " " + r.bbsAddressText;
    } else {
        h.toName = kRequestRobotName;
        h.subject = names;
    }
    h.destZone = dest.zone;
    h.destNet = dest.net;
    h.destNode = dest.node;
    h.destPoint = dest.point;
    h.origZone = r.own.zone;
    h.origNet = r.own.net;
    h.origNode = r.own.node;
    h.origPoint = r.own.point;

    // Destination first, then origin, the order ParseRequestMessage expects.
    std::string text =
        "\x01INTL " + frame::IntlAddressText(dest) + " " + frame::IntlAddressText(r.own) + "\r";
    if (r.own.point != 0)
        text +=
            "\x01"
            "FMPT " +
            std::to_string(r.own.point) + "\r";
    if (dest.point != 0) text += "\x01TOPT " + std::to_string(dest.point) + "\r";
    text +=
        "\x01"
        "FLAGS DIR\r";
    text += "\x01PID " + std::string(kRequestPid) + "\r";
    return EncodeStoredMessage(h, text);
}

std::optional<int32_t> MessageNumberOfName(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || frame::UpperCase(fileName.substr(dot + 1)) != "MSG")
        return std::nullopt;
    const std::string_view base = fileName.substr(0, dot);
    // Nine digits fit an int32_t. Zero marks a .MSG file without a usable number, nullopt a
    // different kind of file.
    if (base.empty() || base.size() > 9) return 0;
    int32_t n = 0;
    for (char c : base) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n > kMaxMessageNumber ? 0 : n;
}

// The counter holds the next number to try. If 5 is free, 5 is returned and 6 kept; if 5 is taken
// and the highest is 9, the result is 10 and 11 is kept.
std::optional<int32_t> ChooseMessageNumber(int32_t& counter, bool candidateTaken, int32_t highest) {
    counter = std::max(counter, kFirstMessageNumber);
    if (counter > kMaxMessageNumber) return std::nullopt;
    if (!candidateTaken) return counter++;
    counter = std::max(counter, highest);
    if (counter >= kMaxMessageNumber) return std::nullopt;
    const int32_t chosen = counter + 1;
    counter = chosen + 1;
    return chosen;
}

}  // namespace tolvane::fidonet
