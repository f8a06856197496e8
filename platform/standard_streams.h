// Standard input, output and error made valid at start-up.
#pragma once

namespace kelvaro {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file, pipe or
// socket the program opens later takes one of them and gets the program's reading or printing.
// Call first in main, before any thread starts. False when /dev/null cannot be opened.
bool OpenClosedStandardStreams();

}  // namespace kelvaro
