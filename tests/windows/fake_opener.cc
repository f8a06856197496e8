// The opener's stand-in on Windows: the test prefix opens .bmp and .png files with
// open_recorder.exe, which appends its arguments to the file that KELVARO_OPEN_LOG names.
#include "tests/support/fake_opener.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

FakeOpener::FakeOpener() {
  log_ = dir_.Path("calls.log");
  const char* old = std::getenv("KELVARO_OPEN_LOG");
  oldPath_ = old ? old : "";
  SetEnvironmentVariableA("KELVARO_OPEN_LOG", log_.c_str());  // inherited by the openers
}

FakeOpener::~FakeOpener() {
  WaitForOpeners();
  SetEnvironmentVariableA("KELVARO_OPEN_LOG", oldPath_.empty() ? nullptr : oldPath_.c_str());
}

// One line per call, its arguments separated by the unit separator (0x1F).
std::vector<std::vector<std::string>> FakeOpener::Calls(std::size_t atLeast, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::vector<std::string>> calls;
  for (;;) {
    calls.clear();
    std::ifstream in(log_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args(1);
      for (char c : line) {
        if (c == '\x1f') {
          args.emplace_back();
        } else {
          args.back() += c;
        }
      }
      calls.push_back(args);
    }
    if (calls.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> FakeOpener::SignalStates() const { return {}; }

void FakeOpener::Clear() {
  WaitForOpeners();
  std::ofstream(log_, std::ios::trunc);
}

// The recorder writes its line in one go and keeps nothing open: nothing to wait for.
void FakeOpener::WaitForOpeners() {}

FakeOpener& SharedOpener() {
  static FakeOpener opener;
  return opener;
}
