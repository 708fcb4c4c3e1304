#pragma once
// The command's --help and shell completions, made from the option list.
#include <string>
#include <string_view>

namespace tc {

// The shells --completion writes a script for.
inline constexpr std::string_view kCompletionShells[] = {"bash", "zsh", "fish"};

std::string HelpText();

// The completion script for "bash", "zsh" or "fish"; empty for another.
std::string CompletionScript(std::string_view shell);

}  // namespace tc
