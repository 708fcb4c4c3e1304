#pragma once
// The driver's numbered statements, written as the tables list them.
#include "runtime/runtime.h"

// One numbered statement: run it, then hand its line to the check.
#define STATEMENT(line, ...)        \
    do {                            \
        __VA_ARGS__;                \
        ::tc::StatementCheck(line); \
    } while (0)
