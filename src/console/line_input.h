#pragma once
// The prompted, validating line editor behind every question of a round.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tc {

// The longest answer, in characters; Tab types spaces up to a multiple of
// the tab width.
inline constexpr std::size_t kMaxAnswer = 255;
inline constexpr int kTabWidth = 8;

// Prints the prompt as given and reads one answer into target, refusing any
// keystroke that would make the answer unacceptable for the target, so the
// answer is always valid when Enter is pressed. While an error is pending it
// does nothing and the target keeps its value. A stop request ends the
// question without ending the line, and then the program.
void AskQuestion(const std::string& prompt, std::string& target);
void AskQuestion(const std::string& prompt, int16_t& target);

}  // namespace tc
