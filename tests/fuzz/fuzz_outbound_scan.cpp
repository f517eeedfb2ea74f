// An outbound of any content, scanned from disk in both styles: the fuzz input is cut into a
// netmail message, a request list and a point's request list; rows come out or nothing, and
// deleting the first name leaves every file readable.
#include "fidonet/ready_requests.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzz::ClearScratch();
    const std::string_view bytes = fuzz::Bytes(data, size);
    const size_t third = bytes.size() / 3;
    fuzz::WriteScratch("12.msg", bytes.substr(0, third));
    fuzz::WriteScratch("007b002d.req", bytes.substr(third, third));
    std::filesystem::create_directories(fuzz::ScratchDir() / "007B002D.PNT");
    fuzz::WriteScratch("007B002D.PNT/00000006.REQ", bytes.substr(2 * third));
    for (const auto style : {fidonet::RequestStyle::kNetmail, fidonet::RequestStyle::kBinkley}) {
        fidonet::ReadyRequests r;
        r.Scan(fuzz::ScratchDir(), style);
        for (size_t i = 0; i < r.Names().size(); ++i) (void)r.RowText(i);
        if (!r.Names().empty()) {
            fidonet::DeleteQuestions q;
            q.retryWhileBusy = [] { return false; };
            q.deletePollFile = [](const std::string&) { return true; };
            (void)r.DeleteName(0, q);
        }
    }
    return 0;
}
