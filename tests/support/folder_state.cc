// Folder snapshots and the faults that the output-file tests arrange.
#include "tests/support/folder_state.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

void WriteOld(const fs::path& path) { std::ofstream(path, std::ios::binary) << kOldBytes; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

Entry Describe(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {"gone", ""};
  const char* kind = S_ISREG(st.st_mode)    ? "file"
                     : S_ISLNK(st.st_mode)  ? "link"
                     : S_ISDIR(st.st_mode)  ? "folder"
                     : S_ISFIFO(st.st_mode) ? "named pipe"
                     : S_ISSOCK(st.st_mode) ? "socket"
                     : S_ISCHR(st.st_mode)  ? "character device"
                                            : "block device";
  char meta[96];
  std::snprintf(meta, sizeof meta, "%s %o %u:%u", kind, unsigned(st.st_mode & 07777),
                unsigned(st.st_uid), unsigned(st.st_gid));
  if (S_ISREG(st.st_mode)) return {meta, ReadAll(path)};
  if (S_ISLNK(st.st_mode)) return {meta, fs::read_symlink(path).string()};
  return {meta, ""};
}

}  // namespace

std::map<std::string, Entry> Snapshot(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    entries[e.path().lexically_relative(folder).string()] = Describe(e.path());
  }
  return entries;
}

std::string ShowSnapshot(const std::map<std::string, Entry>& entries) {
  std::string text;
  for (const auto& [name, e] : entries) {
    text += name + " (" + e.what + ", " + std::to_string(e.content.size()) + " bytes) ";
  }
  return text;
}

Entry NewFile(const std::string& content) {
  const mode_t mask = umask(0);
  umask(mask);
  char what[64];
  std::snprintf(what, sizeof what, "file %o %u:%u", unsigned(0666 & ~mask), unsigned(geteuid()),
                unsigned(getegid()));
  return {what, content};
}

bool AsUnprivileged(const fs::path& folder, Undo* undo) {
  if (geteuid() != 0) return true;
  chmod(folder.c_str(), 0777);  // let uid 65534 into the test folder
  if (setresuid(65534, 65534, 0) != 0) return false;
  undo->Then([] { (void)setresuid(0, 0, 0); });
  return true;
}

bool Root() { return geteuid() == 0; }

bool Disk(const fs::path& folder, const char* size, Undo* undo) {
  const fs::path disk = folder / "disk";
  fs::create_directory(disk);
  const std::string options = std::string("size=") + size;
  if (mount("kelvaro-test", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  undo->Then([disk] { umount2(disk.c_str(), MNT_DETACH); });
  return true;
}

bool Link(const std::string& text, const fs::path& at) {
  return symlink(text.c_str(), at.c_str()) == 0;
}

bool FileSizeLimit(long bytes, Undo* undo) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
  undo->Then([old] { setrlimit(RLIMIT_FSIZE, &old); });
  return true;
}
