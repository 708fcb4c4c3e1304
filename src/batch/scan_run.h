#pragma once
// --scan: the tables a game file may hold, best first, each with the
// command that reads it.
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/table_reading.h"
#include "rom/scan/table_scan.h"

namespace tc {

// Carries out a checked --scan command line, trying the layouts and the
// map the table reading names; gives the exit status: 0 with tables
// found, 1 with none or when a file fails.
int RunScan(const BatchOptions& options, const TableReading& table);

// The command that reads a candidate, one argument an item, the program
// as it was run first; rom is the game file as the scan was given it.
std::vector<std::string> ReadingCommand(const std::string& program, const std::string& rom,
                                        const TableCandidate& candidate);

// Arguments as a POSIX shell reads them back: quoted where needed.
std::string ShellLine(const std::vector<std::string>& args);

}  // namespace tc
