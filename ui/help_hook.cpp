/*
 * Keeps the current help topic and the installed help procedure, and finds the help file that
 * decides whether the help command is enabled. F1 from the core widgets and direct calls both end
 * in ShowHelp, which makes a topic current only while the procedure runs. StartHelpHook installs
 * an empty procedure and hands NoHelpFile over as a deferred check; LookUpHelpFile makes the same
 * search at once.
 */
#include "ui/help_hook.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "frame/cp866.h"
#include "frame/program_paths.h"
#include "platform/sys/file.h"
#include "ui/events.h"
#include "ui/menus.h"

namespace tolvane::ui {
namespace {

uint32_t currentTopic = 0;

std::function<void(uint32_t)>& Procedure() {
    static std::function<void(uint32_t)> procedure = [](uint32_t) {};
    return procedure;
}

std::filesystem::path FindIn(const std::filesystem::path& dir) {
    return platform::LookUpNoCase(dir, "TOLVANE.HLP", platform::EntryKind::kFile);
}

}  // namespace

uint32_t CurrentHelpTopic() {
    return currentTopic;
}
void SetCurrentHelpTopic(uint32_t topic) {
    currentTopic = topic;
}

void ShowHelp(uint32_t topic) {
    CommandDisabled(kHelpCommand);  // the help file is looked for when help is first asked for
    if (topic == currentTopic) return;
    const uint32_t previous = currentTopic;
    // The topic stays current for the length of the call, so a nested request for the same topic
    // returns at once, while a different topic nests and then gives this one back.
    currentTopic = topic;
    if (Procedure()) Procedure()(topic);
    currentTopic = previous;
}

void InstallHelpProcedure(std::function<void(uint32_t)> procedure) {
    Procedure() = std::move(procedure);
    SetHelpHandler([](uint32_t topic) { ShowHelp(topic); });
}

std::filesystem::path FindHelpFile(const std::filesystem::path& programDir,
                                   const std::string& pathVariable) {
    std::filesystem::path found = programDir.empty() ? std::filesystem::path() : FindIn(programDir);
    if (!found.empty()) return found;
    found = FindIn(".");
    if (!found.empty()) return found;
    size_t start = 0;
    // With "/a::/b" the passes take "/a", an empty piece that is skipped, and "/b"; the last piece
    // leaves start at size + 1, which ends the loop.
    while (start <= pathVariable.size()) {
        size_t end = pathVariable.find(':', start);
        if (end == std::string::npos) end = pathVariable.size();
        const std::string dir = pathVariable.substr(start, end - start);
        if (!dir.empty()) {
            found = FindIn(dir);
            if (!found.empty()) return found;
        }
        start = end + 1;
    }
    return {};
}

namespace {

bool NoHelpFile() {
    const char* path = std::getenv("PATH");
    return FindHelpFile(frame::ProgramDir(), path ? path : "").empty();
}

}  // namespace

void LookUpHelpFile() {
    if (NoHelpFile()) DisableCommand(kHelpCommand);
}

}  // namespace tolvane::ui

namespace tolvane::ui {

void StartHelpHook() {
    InstallHelpProcedure([](uint32_t) {});
    // Not at every start: the directories of PATH can hold thousands of names.
    DeferCommandCheck(kHelpCommand, NoHelpFile);
}

}  // namespace tolvane::ui
