#pragma once
// A run of the command from its checked command line: the named steps
// from the outputs made ready to the files put in place, or the scan.
#include "batch/batch_options.h"
#include "batch/table_reading.h"

namespace tc {

// Carries out a checked command line and the table it describes; gives
// the exit status. Messages go to standard error, output to the files and
// streams the options name.
int RunBatch(const BatchOptions& options, const TableReading& table);

}  // namespace tc
