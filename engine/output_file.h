// A buffered byte stream to a new file that replaces its target only once complete.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/byte_sink.h"

namespace kelvaro {

// The target's folder is opened once and everything else is done relative to it, so names mean
// what the kernel makes of them. Symbolic links, in the folders on the way and as the last name,
// are followed here one by one (the last to the file it names, also when that file does not exist
// yet); that file is replaced and the link stays. A link that another user made in a shared sticky
// folder is not followed. Targets that are not regular
// files are refused. The bytes go to an unnamed file in the final folder (O_TMPFILE; a hidden
// named file where the file system has none), which gets the old file's mode, and its owner and
// group where allowed. Commit() names it and renames it over the target; until then nothing shows
// in the folder. Any failure keeps the first error, and the target is never touched unless every
// write and the close succeeded. An uncommitted file is removed by the destructor.
class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the new file for target path. False, with error() set, when it cannot.
  bool Create(const char* path);
  // Appends one byte.
  void Put(std::uint8_t byte) {
    if (fill_ == kBufferSize) Flush();
    buffer_[fill_++] = byte;
  }
  // Appends n bytes; does nothing once a write has failed.
  void Write(const std::uint8_t* data, std::size_t n) override;
  // Flushes, names, closes and renames over the target. False, with error() set, on any failure;
  // the new file is then removed and an existing target stays as it was.
  bool Commit();
  // Removes the new file without touching the target.
  void Abandon();
  // Empties the new file to be written again from its start, forgetting a failed write; false when
  // it cannot be emptied.
  bool Rewind();

  bool failed() const override { return !error_.empty(); }
  // What failed and why, naming the file; empty while all is well.
  const std::string& error() const { return error_; }
  // The error number of the first failure, or 0 when the failure had none or all is well.
  int error_number() const { return errno_; }
  // The new file's descriptor, -1 when it has none.
  int fd() const { return fd_; }
  // The target as messages name it: the absolute path of the file replaced.
  const std::string& shown_path() const { return shown_; }
  // The target's folder, opened with O_PATH (-1 before Create): other files can be made beside
  // the target relative to it.
  int folder() const { return dir_; }
  // How to hand the committed file to another program: its absolute path, or, when the folder's
  // path is too long to be used, "./NAME" to be opened from the folder open_directory() names.
  const std::string& open_name() const { return openName_; }
  // nullptr, or a path to the target's folder that is valid in a child process.
  const char* open_directory() const {
    return openDirectory_.empty() ? nullptr : openDirectory_.c_str();
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  int OpenFolder(int at, const std::string& path);
  bool ReadLink(int dir, const std::string& name, const struct stat& link, std::string* text);
  bool FollowLinks(struct stat* st);
  void NameFromFolder();
  bool Refuse(const struct stat& st);
  bool CreateNamed();
  bool KeepOwnerAndMode(const struct stat& old);
  bool NameAndReplace();
  bool LinkTo(const std::string& name);
  bool CloseFile();
  void Flush();
  // Writes all n bytes to the file, unless something failed already; the first error is kept.
  void WriteAll(const std::uint8_t* data, std::size_t n);
  void FailToName(int err);
  void Fail(const char* what, int err);
  void FailWith(const char* what, const std::string& reason);

  int dir_ = -1;      // the final target's folder (O_PATH)
  std::string name_;  // the final target's name in dir_
  int fd_ = -1;
  std::string temp_;         // the new file's hidden name in dir_; empty while it has none
  bool newName_ = false;     // nothing had the target's name at Create
  bool appendOnly_ = false;  // dir_ lets files be added, not removed or renamed over
  std::string shown_;        // the target as messages name it
  std::string openName_, openDirectory_;
  std::string error_;
  int errno_ = 0;
  int links_ = 0;  // links followed so far by Create
  std::size_t fill_ = 0;
  std::uint8_t buffer_[kBufferSize];
};

// Removes the named temporary files of every render still writing, and from then on no render
// names or renames a file any more; called when the program ends while a job runs, so that no
// partial file is left behind.
void RemovePendingOutputFiles();

}  // namespace kelvaro
