// A PNG's rows on their way to the file, through the image-file service: where they find room
// (beside the file, in $TMPDIR, in pieces under a file-size limit), that nothing is ever left in
// $TMPDIR, also where a named file could not be removed again (an append-only folder on a file
// system without unnamed files), and the message when no place takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/escape_kernels.h"
#include "engine/render_settings.h"
#include "jobs/image_file.h"
#include "tests/support/child_checks.h"
#include "tests/support/folder_state.h"
#include "tests/support/no_tmpfile.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using kelvaro::ImageFile;
using kelvaro::ImageFormat;
using kelvaro::RenderSettings;
using Files = std::map<std::string, Entry>;

// The start-up view written as a PNG, as a new process writes it: about 470 KB (115 pages of
// 4 KiB) from 2.6 MB of rows (648 pages).
std::string WritePng(const std::string& path, std::string* error) {
  g_juliaState = KernelState{};
  ImageFile file;
  const bool written = file.Create(path.c_str(), ImageFormat::kPng) && file.Write(RenderSettings{});
  *error = written ? "" : file.error();
  return ReadAll(path);
}

const std::string& Reference() {
  static const std::string bytes = [] {
    ScratchFolder dir;
    std::string error;
    const std::string png = WritePng(dir.Path("reference.png"), &error);
    EXPECT_EQ(error, "");
    return png;
  }();
  return bytes;
}

bool SetFlag(const fs::path& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return done;
}

// A folder that takes new files and never lets one go (chattr +a), until undone.
bool AppendOnly(const fs::path& folder, Undo* undo) {
  if (!SetFlag(folder, FS_APPEND_FL, true)) return false;
  undo->Then([folder] { SetFlag(folder, FS_APPEND_FL, false); });
  return true;
}

// A file system of size mounted on folder, until undone; true for size "": none.
bool Mount(const fs::path& folder, const char* size, Undo* undo) {
  if (size[0] == '\0') return true;
  if (mount("kelvaro-test", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) !=
      0) {
    return false;
  }
  undo->Then([folder] { umount2(folder.c_str(), MNT_DETACH); });
  return true;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

struct Room {
  const char* name;
  const char* disk;     // the size of the target folder's own file system; "": the test folder's
  const char* tmpDisk;  // the size of $TMPDIR's own file system; "": the test folder's
  long limit = 0;       // a file-size limit in bytes; 0: none
  bool unnamedFiles = true;
  bool tmpAppendOnly = false;
  bool diskAppendOnly = false;  // the target's folder; the target is then new
  // The message ("{file}": the target, "{tmp}": $TMPDIR); "" when written.
  const char* error = "";
};

void PrintTo(const Room& r, std::ostream* os) { *os << r.name; }

const Room kRooms[] = {
    // Moved to $TMPDIR: the rows do not fit beside the file.
    {"FullDisk", "2m", ""},
    {"FileSizeLimit", "", "", 1000 * 1024},
    {"BothFull", "2m", "1m", 0, true, false, false,
     "Could not write \"{file}\": No space left on device beside the file, No space left on device "
     "in {tmp} (temporary file of the rows)"},
    // The rows fit beside the file, or the file: they move, and the file is written again.
    {"RoomForTheRowsOrTheFile", "2800k", ""},
    {"RoomForTheRowsOrTheFileAndTmpdirTakesThem", "2800k", "3m"},
    {"RoomForTheRowsOrTheFileAndNoOtherRoom", "2800k", "2m", 0, true, false, false,
     "Could not write \"{file}\": No space left on device"},
    // An append-only $TMPDIR: unnamed files serve there; without them it is passed over, since a
    // named file there could never be removed.
    {"AppendOnlyTmpdirWithUnnamedFiles", "2m", "", 0, true, true},
    {"AppendOnlyTmpdirNotNeeded", "", "", 0, false, true},
    {"AppendOnlyTmpdirAndAFullDisk", "2m", "", 0, false, true, false,
     "Could not write \"{file}\": No space left on device beside the file, Operation not "
     "permitted in {tmp} (temporary file of the rows)"},
    {"AppendOnlyTmpdirAndRoomForTheRowsOrTheFile", "2800k", "", 0, false, true, false,
     "Could not write \"{file}\": No space left on device"},
    {"AppendOnlyFolders", "", "", 0, true, true, true},
};

class PngSpool : public ::testing::TestWithParam<Room> {
 protected:
  ScratchFolder dir_, tmp_;
};

TEST_P(PngSpool, FindsRoomOrSaysWhyAndLeavesNothing) {
  const Room& r = GetParam();
  ASSERT_FALSE(Reference().empty());
  const fs::path disk = fs::canonical(dir_.path()) / "disk", tmp = fs::canonical(tmp_.path());
  const std::string target = (disk / "out.png").string();
  fs::create_directory(disk);
  Files expected;
  {
    Undo undo;
    const bool made = Mount(disk, r.disk, &undo) && Mount(tmp, r.tmpDisk, &undo) &&
                      (!r.tmpAppendOnly || AppendOnly(tmp, &undo)) &&
                      (!r.diskAppendOnly || AppendOnly(disk, &undo));
    if (!made) {
      GTEST_SKIP() << "this machine cannot make the case: it needs root, to mount small file "
                      "systems and to make folders append-only (chattr +a)";
    }
    if (!r.diskAppendOnly) WriteOld(disk / "out.png");
    const Files before = Snapshot(disk);
    const auto setup = [&] {
      const rlimit limit{static_cast<rlim_t>(r.limit), static_cast<rlim_t>(r.limit)};
      return setenv("TMPDIR", tmp.c_str(), 1) == 0 &&
             (r.limit == 0 || setrlimit(RLIMIT_FSIZE, &limit) == 0) &&
             (r.unnamedFiles || RefuseUnnamedFiles());
    };
    const auto checks = [&] {
      std::string error;
      const std::string png = WritePng(target, &error);
      EXPECT_EQ(error, Replace(Replace(r.error, "{file}", target), "{tmp}", tmp.string()));
      Files after = before;
      if (r.error[0] == '\0') {
        EXPECT_TRUE(png == Reference()) << png.size() << " bytes written";
        const auto old = before.find("out.png");
        after["out.png"] = {old != before.end() ? old->second.what : NewFile("").what, Reference()};
      }
      EXPECT_EQ(Snapshot(disk), after);
      EXPECT_TRUE(fs::is_empty(tmp)) << ShowSnapshot(Snapshot(tmp));
    };
    if (!CheckInChild(setup, checks)) {
      GTEST_SKIP() << "this machine cannot make the case: it needs a seccomp filter";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PngSpool, ::testing::ValuesIn(kRooms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
