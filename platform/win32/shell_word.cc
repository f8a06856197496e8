// A word for cmd and PowerShell alike: in double quotes, which both read the same way for every
// character a Windows file name may hold, except that cmd still expands %NAME% of a variable that
// is set, and PowerShell $NAME and the backquote; no form of quoting escapes those for both.
#include "platform/shell_word.h"

namespace kelvaro {

std::string ShellWord(const std::string& text) {
  // Without ',' (an array in PowerShell), '@' (splatting) and '%' (cmd's variables).
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./\\+-:=") == std::string::npos;
  if (plain) return text;
  return "\"" + text + "\"";  // a Windows name holds no '"'
}

}  // namespace kelvaro
