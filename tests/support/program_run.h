// Runs a program as a person would: its arguments, environment and working folder; collects its
// exit status and what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

struct ProgramResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out, err;
  long peakKiB = 0;  // its peak resident memory
};

// One run of a program, started at construction with standard input from /dev/null.
class Program {
 public:
  // argv[0] is the program's path; env holds NAME=value entries added to (or replacing those of)
  // this process's environment.
  Program(const std::vector<std::string>& argv, const std::string& folder,
          const std::vector<std::string>& env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the program to end.
  ProgramResult Wait();

 private:
  ScratchFolder output_;  // its standard output and error, away from the folder under test
  pid_t pid_ = -1;
};

// Runs a program to its end.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                         const std::vector<std::string>& env = {});

// The environment entries of a comma-decimal locale (de_DE.UTF-8 from the build tree).
std::vector<std::string> CommaLocale();
// Whether that locale gives this process a comma as its decimal separator; leaves the "C" locale.
bool CommaLocaleWorks();
