// The file requests waiting in the outbound, one entry per requested name, and the deletion of
// single names from them.
//
// Two forms are read: stored netmail messages (N.msg) with the FileRequest attribute set and the
// Sent attribute clear, whose subject holds the names; and Binkley-style request lists
// (NNNNnnnn.req, NNNNnnnn.pnt/0000pppp.req) with one name per line. Files are found without
// regard to the case of their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/fido_address.h"

namespace tolvane::fidonet {

enum class RequestStyle { kNetmail, kBinkley };
enum class RequestSortOrder { kName, kExtension, kAddress };

struct RequestFile {
    std::string
        name;  // relative to the outbound: "13a4021c.req", "007b002d.pnt/00000006.req", "12"
    std::filesystem::path path;  // the file on disk
    RequestStyle style = RequestStyle::kBinkley;
    int64_t size = 0;
    std::filesystem::file_time_type time{};
    frame::FidoAddress address;
};

struct RequestedName {
    std::string name;  // upper case
    size_t file = 0;   // index into Files()
};

// What a deletion may ask the user.
struct DeleteQuestions {
    // The request list is locked by a busy flag: true to look again, false to give up.
    std::function<bool()> retryWhileBusy;
    // The list's last line went and a poll file shorter than 3 bytes lies beside it (the argument
    // is its extension in upper case): true to delete it.
    std::function<bool(const std::string& extension)> deletePollFile;
    // The flow-file extension of the current settings ("dlo").
    std::string flowExtension = "dlo";
};

struct ScanEvents {
    std::function<void(int percent)> progress;     // after each file
    std::function<void(size_t names)> sortByName;  // before the sort, when more than one name
};

class ReadyRequests {
  public:
    // Empties both lists and reads the outbound in the given style; names end sorted by name.
    void Scan(const std::filesystem::path& outbound, RequestStyle style,
              const ScanEvents& events = {});
    void Clear();
    bool NeedsScan() const { return files_.empty() || names_.empty(); }

    const std::vector<RequestFile>& Files() const { return files_; }
    const std::vector<RequestedName>& Names() const { return names_; }

    // The row of a name: the name padded to 12 characters, " -\x10 " and the file's address.
    std::string RowText(size_t index) const;

    void Sort(RequestSortOrder order);

    // Removes the name at `index` from its file on disk and, on success, from Names(). False
    // leaves every file as it was.
    bool DeleteName(size_t index, const DeleteQuestions& questions);

  private:
    bool DeleteFromMessage(const RequestFile& file, const std::string& name);
    bool DeleteFromList(const RequestFile& file, const std::string& name, const DeleteQuestions& q);

    std::filesystem::path outbound_;
    std::vector<RequestFile> files_;
    std::vector<RequestedName> names_;
};

// The row text of a requested name with a destination address.
std::string RequestRowText(std::string_view name, const frame::FidoAddress& address);

// Pure parsers, for the scan and for tests. They return false when the file gives no names.
// A message: the header, then the text with its INTL and TOPT kludges.
bool ParseRequestMessage(std::string_view bytes, frame::FidoAddress& address,
                         std::vector<std::string>& names);
// A request list: the address from its name relative to the outbound, names from its lines.
bool ParseRequestListName(std::string_view relativeName, frame::FidoAddress& address);
std::vector<std::string> ParseRequestListLines(std::string_view bytes);
// The subject's words as the scan sees them: tabs to spaces, runs of spaces collapsed, trimmed.
std::vector<std::string> SubjectWords(std::string_view subject);

// The process-wide lists, kept between openings of the viewer; a new request empties them.
ReadyRequests& ReadyRequestsCache();
void InvalidateReadyRequests();

}  // namespace tolvane::fidonet
