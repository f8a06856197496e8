// Scratch folders from mkdtemp.
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/kelvaro-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr, "cannot make a scratch folder: %s\n", std::strerror(errno));
    std::abort();
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // A test may have left a folder inside read-only.
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    if (e.is_directory(ec)) chmod(e.path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}
