// The request command on the headless screen: the questions, their keys, what lands in a real
// outbound directory, batching of the selection, line and transit requests, the busy node and
// the error ends.
#include "viewer/file_request.h"

#include <gtest/gtest.h>

#include <set>

#include "fidonet/request_message.h"
#include "fidonet/stored_message.h"
#include "frame/settings.h"
#include "support/test_env.h"
#include "ui/dialogs.h"
#include "ui/ui_fixture.h"

namespace tolvane::viewer {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

constexpr ui::KeyCode kY = 0x1559, kS = 0x1F53, kN = 0x314E, kAltS = 0x1F00, kAltN = 0x3100;

struct Entry {
    std::string line;
    uint8_t state = 1;
};

class FakeFilelist : public RequestSubject {
  public:
    std::string BbsAddress() const override { return bbs; }
    uint32_t EntryCount() const override { return static_cast<uint32_t>(entries.size()); }
    uint8_t EntryState(uint32_t n) const override { return entries.at(n - 1).state; }
    bool ReadEntryLine(uint32_t n, std::string& line) override {
        if (n == unreadable) return false;
        line = entries.at(n - 1).line;
        return true;
    }
    std::string bbs = "2:123/45";
    std::vector<Entry> entries;
    uint32_t unreadable = 0;
};

// Every screen the key reader waited on, in order.
struct ScreenLog : ui::IdleTask {
    explicit ScreenLog(platform::HeadlessTerminal& t) : term(t) { ui::RegisterIdleTask(this); }
    ~ScreenLog() override { ui::UnregisterIdleTask(this); }
    void OnWait() override { screens.push_back(term.Dump()); }
    bool Showed(const std::string& text) const {
        for (const auto& s : screens)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    platform::HeadlessTerminal& term;
    std::vector<std::string> screens;
};

std::string Line(const std::string& name) {
    std::string l = name;
    l.resize(13, ' ');
    return l + "  12345  05-03-97  Described";
}

class FileRequestTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        frame::Config() = frame::Settings{};
        frame::Config().address = "2:5020/9999.42";
        frame::Config().outboundPath = dir.path().string() + "/";
        frame::Config().userName = "Ivan Petrov";
        frame::Config().trsFreq = "2:5020/1,Transit Robot";
        for (int i = 0; i < 12; ++i)
            list.entries.push_back({Line("FILE" + std::to_string(10 + i) + ".ZIP")});
    }
    std::set<std::string> Outbound() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            names.insert(fs::relative(e.path(), dir.path()).string());
        return names;
    }
    // The lines of the request list; empty when there is none.
    std::set<std::string> ListLines() const {
        std::set<std::string> lines;
        if (!fs::exists(dir / "007b002d.req")) return lines;
        std::string text = ReadFile(dir / "007b002d.req");
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        for (const auto& w : fidonet::RequestWords(text)) lines.insert(w);
        return lines;
    }
    void Select(std::initializer_list<int> entries, uint8_t state = 2) {
        for (int e : entries) list.entries[static_cast<size_t>(e)].state = state;
    }
    std::string Subject(const std::string& message) const {
        fidonet::StoredMessageHeader h;
        EXPECT_TRUE(fidonet::DecodeStoredMessageHeader(ReadFile(dir / message), h));
        return h.subject;
    }

    test::ScratchDir dir;
    FakeFilelist list;
};

TEST_F(FileRequestTest, EnterOnAnEntryAsksAndYesRequestsIt) {
    ScreenLog log(term);
    term.PushKey(kY);
    EXPECT_EQ(RequestCommand(list, Line("FILE10.ZIP")).end, RequestEnd::kDone);
    EXPECT_EQ(ReadFile(dir / "007b002d.req"), "FILE10.ZIP\r\n");
    ASSERT_FALSE(log.screens.empty());
    term.Grid().Fill({' ', 0x07});
    // The question before its key: title, BBS, name, Yes and No (no selection).
    const std::string& first = log.screens.front();
    EXPECT_NE(first.find(" Request file "), std::string::npos);
    EXPECT_NE(first.find("FILE10.ZIP"), std::string::npos);
    EXPECT_EQ(first.find("Selected files"), std::string::npos);
    test::ExpectGoldenDump("request_file", first);
}

// Y, S and N by scan code (so with Alt too), Esc for No, and Enter on the focused button after
// Up and Down, which wrap around.
TEST_F(FileRequestTest, KeysOfTheQuestion) {
    Select({3, 4});
    const struct {
        const char* name;
        std::vector<ui::KeyCode> keys;
        std::set<std::string> lines;  // of the request list; empty: nothing written
    } cases[] = {
        {"Y", {kY}, {"FILE10.ZIP"}},
        {"S", {kS}, {"FILE13.ZIP", "FILE14.ZIP"}},
        {"Alt-S", {kAltS}, {"FILE13.ZIP", "FILE14.ZIP"}},
        {"N", {kN}, {}},
        {"Alt-N", {kAltN}, {}},
        {"Esc", {ui::kEsc}, {}},
        {"Enter", {ui::kEnter}, {"FILE10.ZIP"}},
        {"Down Enter", {ui::kDown, ui::kEnter}, {"FILE13.ZIP", "FILE14.ZIP"}},
        {"Up Enter", {ui::kUp, ui::kEnter}, {}},  // wraps to No
        {"Down x3 Enter", {ui::kDown, ui::kDown, ui::kDown, ui::kEnter}, {"FILE10.ZIP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "007b002d.req");
        fs::remove(dir / "007b002d.dlo");
        for (ui::KeyCode k : c.keys) term.PushKey(k);
        EXPECT_EQ(RequestCommand(list, Line("FILE10.ZIP")).end, RequestEnd::kDone);
        EXPECT_EQ(ListLines(), c.lines);
    }
}

TEST_F(FileRequestTest, TheSelectionGoesInBatchesThatFitTheSubject) {
    frame::Config().binkleyStyle = false;
    fidonet::RunRequestWriter() = {};  // the run's message numbers start afresh
    // Seven 12-character names: five in the first message (65 characters), two in the second.
    for (int i = 0; i < 7; ++i) {
        list.entries[static_cast<size_t>(i)].line = Line("NAME" + std::to_string(i) + "ABC.ZIP");
        list.entries[static_cast<size_t>(i)].state = i == 3 ? 5 : i == 5 ? 3 : 2;
    }
    ScreenLog log(term);
    term.PushKey(kY);  // " Request files ": Yes with no name is the selection
    EXPECT_EQ(RequestCommand(list, "").end, RequestEnd::kDone);
    EXPECT_TRUE(log.Showed(" Request files ")) << log.screens.front();
    EXPECT_TRUE(log.Showed("Selected files"));
    EXPECT_EQ(Outbound(), (std::set<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(Subject("2.msg"), "NAME0ABC.ZIP NAME1ABC.ZIP NAME2ABC.ZIP NAME3ABC.ZIP NAME4ABC.ZIP");
    EXPECT_EQ(Subject("3.msg"), "NAME5ABC.ZIP NAME6ABC.ZIP");

    // Nothing selected and no name: no question, nothing written.
    for (auto& e : list.entries) e.state = 1;
    EXPECT_EQ(RequestCommand(list, "").end, RequestEnd::kDone);
    EXPECT_EQ(Outbound(), (std::set<std::string>{"2.msg", "3.msg"}));
}

TEST_F(FileRequestTest, FilesIsRequestedAloneAndLongNamesAreCut) {
    Select({1});
    ScreenLog log(term);
    term.PushKeys({kS, kY});  // S is no button for "Files"; Y takes it
    RequestCommand(list, "Files");
    EXPECT_FALSE(log.Showed("Selected files"));
    term.PushKey(kY);
    RequestCommand(list, "FILES_OF_THE_BBS");  // a magic word: cut to 12, selection offered
    EXPECT_EQ(ReadFile(dir / "007b002d.req"), "Files\r\nFILES_OF_THE\r\n");
}

TEST_F(FileRequestTest, LineAndTransitRequests) {
    ScreenLog log(term);
    // The line offers the file name; typed words after it are requested as they stand.
    term.PushKey(ui::kEnd);
    term.Type(" FILE2");
    term.PushKey(ui::kEnter);
    EXPECT_EQ(LineRequestCommand(list, "  FILE1    12345  A file", false).end, RequestEnd::kDone);
    EXPECT_TRUE(log.Showed(" Free line request "));
    EXPECT_TRUE(log.Showed("Edit file name for request"));
    EXPECT_EQ(ReadFile(dir / "007b002d.req"), "FILE1\r\nFILE2\r\n");

    // Esc requests nothing.
    term.PushKey(ui::kEsc);
    LineRequestCommand(list, "FILE3", false);
    EXPECT_EQ(ReadFile(dir / "007b002d.req"), "FILE1\r\nFILE2\r\n");

    // A transit request is a message to the robot, in netmail style whatever the style.
    term.PushKey(ui::kEnter);
    LineRequestCommand(list, Line("FILE11.ZIP"), true);
    EXPECT_TRUE(log.Showed(" TransitFreq line request "));
    std::string message;
    for (const std::string& name : Outbound())
        if (name.ends_with(".msg")) message = name;
    EXPECT_EQ(Subject(message), "FREQ FILE11.ZIP 2:123/45");
}

TEST_F(FileRequestTest, ABusyNodeOffersRetry) {
    WriteFile(dir / "007B002D.BSY", "");
    ScreenLog log(term);
    term.PushKeys({kY, kN});
    RequestCommand(list, Line("FILE10.ZIP"));
    EXPECT_TRUE(log.Showed(" Warning "));
    EXPECT_TRUE(log.Showed("Curren address is locked!"));
    EXPECT_TRUE(log.Showed("Retry?"));
    EXPECT_EQ(Outbound(), (std::set<std::string>{"007B002D.BSY"}));
    for (const auto& s : log.screens)
        if (s.find(" Warning ") != std::string::npos) {
            test::ExpectGoldenDump("request_busy_warning", s);
            break;
        }
}

TEST_F(FileRequestTest, ErrorsEndTheViewerOrSayWhy) {
    Select({2});
    list.unreadable = 3;
    term.PushKey(kS);
    EXPECT_EQ(RequestCommand(list, Line("FILE10.ZIP")).end, RequestEnd::kReadError);

    // A request list that is a directory: a message, and the viewer goes on.
    fs::create_directory(dir / "007b002d.req");
    ScreenLog log(term);
    term.PushKeys({kY, ui::kEnter});
    EXPECT_EQ(RequestCommand(list, Line("FILE10.ZIP")).end, RequestEnd::kDone);
    EXPECT_TRUE(log.Showed("007b002d.req")) << log.screens.back();
}

}  // namespace
}  // namespace tolvane::viewer
