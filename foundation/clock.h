#pragma once
// Monotonic and calendar clocks, and time-stamped backup names.
#include "foundation/types.h"

f64 nowInSeconds();
i64 nowInMilliseconds();
i64 nowInMicroseconds();
i64 unixWallClockTime();
// Writes "stem_MMDDYYYY_HHMMSS.extension" into out (4,096 bytes); returns the
// length the whole name has, which exceeds 4,095 when it did not fit.
i32 timestampFileName(const char* stem, const char* extension, char* out);
// The same for a given calendar time (Unix seconds), broken down in the local zone.
i32 timestampFileNameAt(const char* stem, const char* extension, i64 unixTime, char* out);
