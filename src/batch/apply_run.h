#pragma once
// --apply: an IPS or BPS patch applied to a game file, the result written
// whole to --patched, so that a patch can be tried without another tool.
#include "batch/batch_options.h"

namespace tc {

// Carries out a checked --apply command line; gives the exit status: 0
// applied, 1 when a file fails or the patch does not fit the game file
// (a BPS patch's source or result CRC32, a record past what it may make),
// 2 when the patch is neither IPS nor BPS or an output is an input.
// Nothing is written unless the whole patch applied.
int RunApply(const BatchOptions& options);

}  // namespace tc
