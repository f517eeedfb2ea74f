#include "frame/app/run_program.h"

#include <cstdio>
#include <new>

#include "frame/console.h"
#include "frame/run_end.h"

namespace tolvane::app {

int RunProgram(int argc, char** argv) {
    (void)argc;
    (void)argv;
    int code = 0;
    try {
        frame::ConsoleWrite("TOLVANE   R97.3.12   BBS filelist processor\n");
    } catch (const frame::RunEnded& end) {
        code = end.code;
    } catch (const std::bad_alloc&) {
        frame::FreshLine();
        frame::ConsoleWrite("Sorry, not enough memory. Program terminated !\n");
        code = 203;
    }
    frame::RunEndHandlers(code);
    return code;
}

}  // namespace tolvane::app
