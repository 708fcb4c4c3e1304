#pragma once
// The pointer text of a round read from a file, as the answer X loads it.
#include <string>

namespace tc {

// A round's load of the pointer text for the answer "X" (statements 67..69):
// opens path as file number 1, reads its first field into pointerText and
// closes it. On a failed open pointerText keeps its value (still "X").
void LoadPointerText(const std::string& path, std::string& pointerText);

}  // namespace tc
