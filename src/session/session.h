#pragma once
// The calculator's main sequence and the values it owns.
#include <cstdint>
#include <string>

namespace tc {

struct SessionState {
    int16_t GameNumber = 0;
    std::string WorkFolder;
    int16_t UseSharedFolder = 0;
};

SessionState& Session();

// Runs from start-up to the end of the program; ends by EndProgram.
void RunSession();

// The path of a file in the working folder.
std::string InWorkFolder(const std::string& folder, const std::string& name);

}  // namespace tc
