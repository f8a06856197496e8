// A stand-in for xdg-open, first on PATH, that records every path it is asked to open.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

class FakeOpener {
 public:
  // Writes the stand-in into a fresh folder and puts that folder first on PATH.
  FakeOpener();
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // Each call's argument list, oldest first; waits up to timeoutMs for at least `atLeast` calls.
  std::vector<std::vector<std::string>> Calls(std::size_t atLeast = 0, int timeoutMs = 5000) const;
  // Forgets the calls so far.
  void Clear();

 private:
  ScratchFolder dir_;
  std::string log_;
  std::string oldPath_;
};

// One stand-in for the whole test program, removed when the program ends.
FakeOpener& SharedOpener();
