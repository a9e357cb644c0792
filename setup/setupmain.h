// setup's entry and its install run.
#pragma once

namespace SETUP
{
    // The program entry: language library, "AUTODIR", the hook library from setup's folder,
    // then the install (or, with "REMOVE", the uninstall). Returns 0.
    int Main(int argc, char** argv);
    // Reads "setup.cfg" of the current directory, works out the install folder and runs the
    // seven-step wizard; then "DeleteAfterExtract", text 2994 and the start-menu folder.
    int Install();
}
