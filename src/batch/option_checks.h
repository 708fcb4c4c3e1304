#pragma once
// The options taken together, refused before anything is opened: options
// the line's mode does not take, and the combinations that make no sense.
// On the way the table the options describe is worked out, once.
#include <span>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/option_table.h"
#include "batch/table_reading.h"

namespace tc {

// The checks of the whole command line, after every option is read;
// operands are the arguments that are not options, given the declarations
// of the options given, in order. May complete options (the operand
// becomes the pointers file). False with a usage message.
bool CheckOptions(BatchOptions& options, const std::vector<std::string>& operands,
                  std::span<const OptionDecl* const> given, TableReading& table,
                  std::string& message);

}  // namespace tc
