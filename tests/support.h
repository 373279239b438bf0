#pragma once
// Helpers shared by the test programs.
#include <string>
#include "foundation/types.h"

// Reserves the program's memory arena once per test process (60 MiB, of
// which 50 MiB are the general stack), as start-up does.
void ensureTestMemory();

// A path under ../shared/testroms, or "" when the folder is not there.
std::string testRomPath(const char* relative);

// A fresh empty directory under the system's temporary folder.
std::string makeTempDir();
