#pragma once

// The last word of a program with windows (FatalFaults.h): when memory runs out where a
// library cannot go on, the program is started again in the process's place with the
// text, only to show it in a message box; the windows of the run are gone with it.

namespace mirelka {

// The program's start as the teller of such an end ("--tell-fatal TEXT"): shows the text and
// returns the status to end with (1); -1 when the program was not started so.
int tellFatalIfAsked(int argc, char* argv[]);

// Installs the handlers of such an end for the program named (its messages on standard
// error start with the name), and sets up libgsf and GLib's messages before any thread.
void prepareFatalEnds(const char* program);

}  // namespace mirelka
