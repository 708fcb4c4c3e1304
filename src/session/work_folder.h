#pragma once
#include <string>

namespace tc {

// Learns the folder the program was started in through the shell, shows it
// on the screen and waits for a key (statements 129..144).
std::string FindWorkFolder();

}  // namespace tc
