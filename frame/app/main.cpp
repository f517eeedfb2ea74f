/*
 * Passes the command line to RunProgram, whose result becomes the exit status.
 */
#include "frame/app/run_program.h"

int main(int argc, char** argv) {
    return tolvane::app::RunProgram(argc, argv);
}
