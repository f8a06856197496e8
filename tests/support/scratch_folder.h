// A fresh folder under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class ScratchFolder {
 public:
  // Makes the folder; a test cannot go on without it, so failing to make it ends the program.
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of name inside the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
