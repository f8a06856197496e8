// A test folder's state, node by node, and the odd states a test puts it in: a small disk, a
// read-only file as a user that permissions bind, links; each undone however the test ends.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The bytes of an old file that a failed write must leave as they were.
inline constexpr char kOldBytes[] = "BM an older picture that must survive\n";
void WriteOld(const std::filesystem::path& path);

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);

// What a folder entry is: its kind, mode, owner and group, and a link's text or a file's bytes.
struct Entry {
  std::string what;  // "file 644 0:0"
  std::string content;
  bool operator==(const Entry&) const = default;
};

// Every entry below folder, hidden ones included, by its path relative to folder. Nothing but
// regular files is opened (a named pipe would block).
std::map<std::string, Entry> Snapshot(const std::filesystem::path& folder);
// The entries in a line: each with its name, what it is and its size.
std::string ShowSnapshot(const std::map<std::string, Entry>& entries);

// A new file as this process makes it, holding content.
Entry NewFile(const std::string& content);

// Runs its actions when it goes out of scope, so a failed check still undoes a fault.
class Undo {
 public:
  Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() { Run(); }
  void Then(std::function<void()> action) { actions_.push_back(std::move(action)); }
  // The last action set up is undone first.
  void Run() {
    while (!actions_.empty()) {
      const std::function<void()> action = std::move(actions_.back());
      actions_.pop_back();
      action();
    }
  }

 private:
  std::vector<std::function<void()>> actions_;
};

// Root passes every permission check, so as root the whole process (its threads, and the programs
// it starts) becomes uid 65534 until undone; the saved uid stays 0 to come back. Both real and
// effective ids change, since access() checks the real one. False when that is not possible.
bool AsUnprivileged(const std::filesystem::path& folder, Undo* undo);

// Whether this process is root: only root may give files away, make device nodes or mount.
bool Root();

// A file system of the given size ("64k") at folder/disk, unmounted when undone; false when it
// cannot be mounted (not root).
bool Disk(const std::filesystem::path& folder, const char* size, Undo* undo);

// A symbolic link at `at` whose text is text.
bool Link(const std::string& text, const std::filesystem::path& at);

// A file-size limit of bytes for this process and the programs it starts, until undone.
bool FileSizeLimit(long bytes, Undo* undo);
