// A text written as one word of a command line, for a command that a program prints to be run
// again.
#pragma once

#include <string>

namespace kelvaro {

// The text as one word that the system's usual shells read back as the text: unchanged when it
// holds only characters that no shell treats specially, else quoted (see each implementation).
std::string ShellWord(const std::string& text);

}  // namespace kelvaro
