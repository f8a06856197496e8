// Scratch folders in the user's temporary folder, named by process and a counter.
#include "tests/support/scratch_folder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base / ("kelvaro-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter.fetch_add(1)));
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = folder.string();
      return;
    }
  }
  std::fprintf(stderr, "cannot make a scratch folder: error %lu\n", GetLastError());
  std::abort();
}

namespace {

// Removes a folder and everything in it, read-only files too, by paths in the long form (a test
// may nest folders past 260 characters).
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

ScratchFolder::~ScratchFolder() { RemoveTree(L"\\\\?\\" + std::filesystem::path(path_).wstring()); }
