#include "fidonet/announce_run.h"

#include <new>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "engine/index_naming.h"
#include "fidonet/announce_maker.h"
#include "fidonet/msgid_store.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/program_paths.h"
#include "frame/run_end.h"
#include "frame/settings.h"
#include "frame/text_reader.h"
#include "platform/sys/file.h"

namespace tolvane::fidonet {
namespace {

namespace fs = std::filesystem;

bool HasPinExtension(const fs::path& name) {
    return frame::LowerCase(name.extension().string()) == ".pin";
}

// The skip-areas file lies beside the index: its name with the extension ".ARI", in any case.
fs::path SkipAreasFile(const fs::path& index) {
    fs::path dir = index.parent_path();
    std::string name = index.stem().string() + ".ARI";
    return platform::LookUpNoCase(dir.empty() ? fs::path(".") : dir, name);
}

}  // namespace

void RunAnnounce(char modeLetter, const std::string& fileName, const AnnounceRunHooks& hooks) {
    frame::ModeBanner("BBS filelist anounce maker");
    if (fileName.empty() || HasPinExtension(fileName))
        frame::FatalError("filelist name argument missing");
    // Shown and used as an absolute path, as the compiler and the updater show theirs.
    std::error_code absoluteError;
    fs::path filelist = fs::absolute(fs::path(fileName), absoluteError);
    if (absoluteError) filelist = fileName;
    frame::WriteLog("Make anounce for " + filelist.string());
    frame::StatusLine(frame::kOpen, filelist.string());
    {
        engine::FilelistStamp stamp;
        frame::TextReader probe(512);
        if (!engine::StampOfFile(filelist, stamp) || !probe.Open(filelist))
            frame::FatalError("source filelist name not found");
        if (stamp.size > engine::kMaxFilelistSize)
            frame::FatalError(filelist.string() +
                              " is 2 GiB or larger: line offsets of the index cannot "
                              "reach beyond that");
    }

    // The own address and the area tag are checked before anything is read: a packet from an
    // unset address (-1:-1/-1) would be refused by every tosser.
    AnnounceOptions options;
    options.fullForm = modeLetter == 'a';
    if (!AnnounceIdentity::Make(frame::Config().address, frame::Config().anounceAreaPost,
                                options.identity)) {
        if (options.identity.areaTag.empty())
            frame::FatalError("no announce area: set ANOUNCEAREAPOST");
        frame::FatalError("own address is not a valid FidoNet address: ADDRESS " +
                          frame::Config().address);
    }

    engine::IndexOpenRequest request;
    request.filelist = filelist;
    request.role = engine::IndexRole::Announcer;
    request.hooks.findIndex = hooks.findIndex;
    request.hooks.update = hooks.update;
    request.hooks.beforeChecks = [](const fs::path& index) {
        frame::StatusLine(frame::kOpen, index.string());
        frame::StatusLine(frame::kRead, index.string());
    };
    engine::OpenedIndex opened;
    engine::IndexOpenStatus status;
    try {
        status = engine::OpenIndex(request, opened);
    } catch (const std::bad_alloc&) {
        frame::FatalError("not enought memory");
    }
    switch (status) {
        case engine::IndexOpenStatus::Loaded:
            break;
        case engine::IndexOpenStatus::NothingToDo:
            return;
        case engine::IndexOpenStatus::NotCurrent:
            frame::EndRun(1);
        case engine::IndexOpenStatus::NoIndex:
            frame::NothingToDo();
            return;
    }
    if (hooks.recordInDatabase) hooks.recordInDatabase(filelist);

    if (opened.files.empty()) {
        // An index without a single file record is of no use to any reader.
        frame::StatusLine(frame::kClose, "All files");
        std::error_code ec;
        fs::remove(opened.indexPath, ec);
        frame::NothingToDo();
        return;
    }
    if (hooks.afterUse) hooks.afterUse();
    AnnounceIndex index;
    index.files = std::move(opened.files);
    index.areas = std::move(opened.areas);
    index.bbsAddress = opened.header.address;
    bool anything = false;
    for (const auto& f : index.files)
        anything = anything || engine::IsNewState(f.state) || engine::IsNewVersionState(f.state);
    if (!anything) {
        frame::StatusLine(frame::kClose, "All files");
        frame::NothingToDo();
        return;
    }

    frame::StatusLine(frame::kMake, "anounces virtual table");
    if (hooks.bbsName) options.bbsName = hooks.bbsName(filelist);
    options.spaceToComment = frame::Config().spaceToComment;
    options.clock = hooks.clock;
    // MSGID serials go on from the last one of earlier runs, kept in the program directory.
    frame::EnsureProgramDir();
    const fs::path programDir = frame::ProgramDir();
    const fs::path msgIdFile = platform::LookUpNoCase(programDir, kMsgIdFileName);
    options.msgIdFile = msgIdFile.empty() ? programDir / std::string(kMsgIdFileName) : msgIdFile;
    const fs::path ari = SkipAreasFile(opened.indexPath);
    if (!ari.empty()) {
        frame::StatusLine(frame::kRead, "skip areas name");
        options.skipAreas = ReadSkipAreas(ari);
    }
    AnnounceResult result = WriteAnnouncePacket(filelist, index, options);
    frame::FreshLine();
    if (!result.ok) frame::FatalError(result.error);
    if (result.messages == 0) {
        // Every new entry had no size or lay in a skipped area: no empty packet is left behind.
        frame::StatusLine(frame::kClose, "All files");
        frame::NothingToDo();
        return;
    }
    // The steps end with "Done."; the packet written is named in the log.
    frame::WriteLog("Packet: " + result.packet.string() + ", " + std::to_string(result.messages) +
                    " messages");
    frame::StatusLine(frame::kClose, "All files");
    frame::DoneLine("Done.");
    frame::WriteLog("Done view");
}

}  // namespace tolvane::fidonet
