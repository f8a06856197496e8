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

  // Each call's argument list, oldest first; waits up to timeoutMs for at least `atLeast` calls.
  std::vector<std::vector<std::string>> Calls(std::size_t atLeast = 0, int timeoutMs = 5000) const;
  // Per call, oldest first, the signals it started with blocked and ignored, as the kernel shows
  // them: "SigBlk: <hex> SigIgn: <hex> ". Read once Calls() has seen the calls.
  std::vector<std::string> SignalStates() const;
  // From now on each stand-in, once its call is recorded, runs this line of shell before it
  // ends: "exit 3" fails as xdg-open does without a viewer, "sleep 20" stays as it does while a
  // viewer it started is open. Clear() restores a quick success.
  void EndWith(const std::string& shellLine);
  // Waits (up to 10 s) for the openers still running to end, then forgets the calls so far.
  void Clear();

 private:
  // Waits (up to 10 s) until every child process of this program has ended and been reaped.
  void WaitForOpeners();

  ScratchFolder dir_;
  std::string log_;
  std::string oldPath_;
};

// One stand-in for the whole test program, removed when the program ends.
FakeOpener& SharedOpener();
