// What a process is writing, as /proc shows it.
#pragma once

#include <sys/types.h>

#include <string>

// The write position of a file that process pid has open for writing in folder (an unnamed file
// included), or -1 while it has none. Descriptors opened only to read or to hold a place (the
// existing target read for its attributes, the folder itself) are not the render's output.
long WritePosition(pid_t pid, const std::string& folder);
