// Standard input, output and error made valid at start-up.
#pragma once

namespace kelvaro {

// Gives each of standard input, output and error that is closed the null device (/dev/null, NUL),
// so that no file, pipe or socket the program opens later takes its place and gets the program's
// reading or printing, and printing to it succeeds. On Windows a console also shows the program's
// UTF-8 texts while it runs. Call first in main, before any thread starts. False when the null
// device cannot be opened.
bool OpenClosedStandardStreams();

}  // namespace kelvaro
