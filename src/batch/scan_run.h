#pragma once
// --scan: the tables a game file may hold, best first, each with the
// command that reads it.
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "rom/scan/table_scan.h"

namespace tc {

// Carries out a checked --scan command line; gives the exit status: 0 with
// tables found, 1 with none or when a file fails.
int RunScan(const BatchOptions& options);

// The command that reads a candidate, one argument an item, the program's
// name first; rom is the game file as the scan was given it.
std::vector<std::string> ReadingCommand(const std::string& rom, const TableCandidate& candidate);

// Arguments as a POSIX shell reads them back: quoted where needed.
std::string ShellLine(const std::vector<std::string>& args);

}  // namespace tc
