// What a process is writing, as /proc shows it.
#pragma once

#include <sys/types.h>

#include <string>

// The write position of a file that process pid has open in folder (an unnamed file included),
// or -1 while it has none.
long WritePosition(pid_t pid, const std::string& folder);
