#pragma once
#include "batch/batch_options.h"

namespace tc {

// Carries out a checked command line; gives the exit status. Messages go
// to standard error, output to the files and streams the options name.
int RunBatch(const BatchOptions& options);

}  // namespace tc
