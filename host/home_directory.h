#pragma once
// Settles the home directory into the program state, from QUIBO_HOME, the
// home-path file in the user's home directory, or the first-run dialog.

struct ProgramState;

// False after the failure has been reported (or after "Exit" or a cancelled
// chooser, which report nothing); start-up then ends with status 1.
bool settleHomeDirectory(ProgramState* programState);
