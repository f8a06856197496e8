// The xdg-open stand-in: a shell script that appends its arguments, NUL-separated, to a log, then
// ends as the test asks.
#include "tests/support/fake_opener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

FakeOpener::FakeOpener() {
  log_ = dir_.Path("calls.log");
  const std::string script = dir_.Path("xdg-open");
  {
    std::ofstream out(script);
    // First its signal mask and ignored signals, as one line in one write; then one record per
    // call: argument count, then each argument, all NUL-terminated, written in one go so a
    // reader never sees half a record.
    out << "#!/bin/sh\n"
           "s=; while read -r k v; do case $k in SigBlk:|SigIgn:) s=\"$s$k $v \";; esac; done"
           " < /proc/$$/status\n"
        << "echo \"$s\" >> \"" << dir_.Path("signals.log") << "\"\n"
        << "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \""
        << log_ << ".$$\"\n"
        << "cat \"" << log_ << ".$$\" >> \"" << log_ << "\"\n"
        << "rm -f \"" << log_ << ".$$\"\n"
        << ". \"" << dir_.Path("ending") << "\"\n";
  }
  EndWith("");
  chmod(script.c_str(), 0755);
  const char* path = std::getenv("PATH");
  oldPath_ = path ? path : "/usr/bin:/bin";
  setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
}

FakeOpener::~FakeOpener() {
  WaitForOpeners();
  setenv("PATH", oldPath_.c_str(), 1);
}

std::vector<std::vector<std::string>> FakeOpener::Calls(std::size_t atLeast, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::vector<std::string>> calls;
  for (;;) {
    calls.clear();
    std::ifstream in(log_, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    std::string field;
    for (char c : data) {
      if (c == '\0') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    for (std::size_t i = 0; i < fields.size();) {
      const std::size_t n = std::stoul(fields[i]);
      calls.emplace_back(fields.begin() + static_cast<long>(i) + 1,
                         fields.begin() + static_cast<long>(i + 1 + n));
      i += 1 + n;
    }
    if (calls.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> FakeOpener::SignalStates() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_.Path("signals.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

// Whether this process has a child process, in any of its threads.
bool HasChildren() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    std::string pid;
    if (children >> pid) return true;
  }
  return false;
}

}  // namespace

void FakeOpener::WaitForOpeners() {
  // An opener started earlier may not have logged its call yet: wait until every child process
  // (the openers are a test program's only ones) has ended and been reaped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (HasChildren() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FakeOpener::EndWith(const std::string& shellLine) {
  std::ofstream(dir_.Path("ending")) << shellLine << "\n";
}

void FakeOpener::Clear() {
  EndWith("");
  WaitForOpeners();
  std::filesystem::remove(log_);
  std::filesystem::remove(dir_.Path("signals.log"));
}

FakeOpener& SharedOpener() {
  static FakeOpener opener;
  return opener;
}
