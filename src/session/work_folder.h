#pragma once
#include <string>

namespace tc {

// Learns the folder the program was started in through the shell, shows it
// on the screen and waits for a key (statements 129..144).
std::string FindWorkFolder();

// The private folder that holds the scratch file while a discovery runs;
// empty when there is none.
std::string ScratchFolder();

}  // namespace tc
