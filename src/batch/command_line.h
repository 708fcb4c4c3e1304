#pragma once
// The command line read the GNU way from the option declarations: each
// value decoded as it is read, the line then checked as a whole, and the
// table it describes worked out once, for the run or the scan to take.
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/table_reading.h"

namespace tc {

struct BatchCommandLine {
    // Run: options hold a complete request and table what they say about
    // the table. Help, Version, Completion: print and end. Usage: message
    // says what is wrong, one line without the program's name.
    enum class Action { Run, Help, Version, Completion, Usage } action = Action::Usage;
    BatchOptions options;
    TableReading table;
    std::string message;
};

// Reads the arguments after the program name, in order; the first of
// --help, --version or a mistake decides.
BatchCommandLine ParseBatchOptions(const std::vector<std::string>& args);

}  // namespace tc
