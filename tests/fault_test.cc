// Renders from the real dialog that meet a broken disk or an odd file name: the status line says
// what failed and why, nothing under the target name is damaged, and only good files are opened.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "jobs/job_settings.h"
#include "jobs/random_search.h"
#include "jobs/render_job.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/fake_opener.h"
#include "tests/support/open_files.h"
#include "tests/support/reference_render.h"
#include "ui/control_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr qint64 kSmallBmpSize = 54 + 3 * 384 * 256;
constexpr char kOldBytes[] = "BM an older picture that must survive\n";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteOld(const fs::path& path) { std::ofstream(path, std::ios::binary) << kOldBytes; }

// What a folder entry is: its kind, mode, owner and group, and a link's text or a file's bytes.
struct Entry {
  std::string what;  // "file 644 0:0"
  std::string content;
  bool operator==(const Entry&) const = default;
};

// Entry of a node, never opening anything but a regular file (a named pipe would block).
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

// Every entry below folder, hidden ones included.
std::map<std::string, Entry> Snapshot(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    entries[e.path().lexically_relative(folder).string()] = Describe(e.path());
  }
  return entries;
}

}  // namespace

// A failed comparison of two snapshots names each entry, what it is and its size.
template <>
char* QTest::toString(const std::map<std::string, Entry>& entries) {
  std::string text;
  for (const auto& [name, e] : entries) {
    text += name + " (" + e.what + ", " + std::to_string(e.content.size()) + " bytes) ";
  }
  return qstrdup(text.c_str());
}

namespace {

// Runs its action when it goes out of scope, so a failed check still undoes a fault.
class Undo {
 public:
  Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() { Run(); }
  void Then(std::function<void()> action) { action_ = std::move(action); }
  void Run() {
    if (action_) action_();
    action_ = nullptr;
  }

 private:
  std::function<void()> action_;
};

// Root passes every permission check, so as root the whole process (the worker too) becomes uid
// 65534 until undone; the saved uid stays 0 to come back. Both real and effective ids change,
// since access() checks the real one. False when that is not possible.
bool AsUnprivileged(const fs::path& folder, Undo* undo) {
  if (geteuid() != 0) return true;
  chmod(folder.c_str(), 0777);  // let uid 65534 into the test folder
  if (setresuid(65534, 65534, 0) != 0) return false;
  undo->Then([] { (void)setresuid(0, 0, 0); });
  return true;
}

// Makes one state of the test folder; false when this machine cannot have it.
using Arrange = bool (*)(const fs::path& folder, Undo* undo);

// Only root may give files away or make device nodes.
bool Root() { return geteuid() == 0; }

// A file system of the given size ("64k") at folder/disk, unmounted when undone.
bool Disk(const fs::path& folder, const char* size, Undo* undo) {
  const fs::path disk = folder / "disk";
  fs::create_directory(disk);
  const std::string options = std::string("size=") + size;
  if (mount("kelvaro-test", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  undo->Then([disk] { umount2(disk.c_str(), MNT_DETACH); });
  return true;
}

bool Link(const char* text, const fs::path& at) { return symlink(text, at.c_str()) == 0; }

struct Fault {
  const char* name;
  const char* typed;   // the file-name box's text, relative to the test folder
  const char* verb;    // what the message says could not be done
  int error;           // and why: this error's text,
  const char* reason;  // or, when given, this
  bool large;          // a render of many bands, which must stop soon after the write fails
  Arrange arrange;
};

const Fault kFaults[] = {
    {"file-size limit", "pic", "write", EFBIG, nullptr, true,
     [](const fs::path& folder, Undo* undo) {
       WriteOld(folder / "pic.bmp");
       rlimit old{};
       getrlimit(RLIMIT_FSIZE, &old);
       rlimit small = old;
       small.rlim_cur = 100000;  // less than one band of the picture
       if (setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
       undo->Then([old] { setrlimit(RLIMIT_FSIZE, &old); });
       return true;
     }},
    {"full disk", "disk/pic", "write", ENOSPC, nullptr, true,
     [](const fs::path& folder, Undo* undo) {
       if (!Disk(folder, "64k", undo)) return false;
       WriteOld(folder / "disk/pic.bmp");
       return true;
     }},
    {"read-only file", "pic", "create", EACCES, nullptr, false,
     [](const fs::path& folder, Undo* undo) {
       WriteOld(folder / "pic.bmp");
       chmod((folder / "pic.bmp").c_str(), 0444);
       return AsUnprivileged(folder, undo);
     }},
    {"read-only folder", "ro/pic", "create", EACCES, nullptr, false,
     [](const fs::path& folder, Undo* undo) {
       fs::create_directory(folder / "ro");
       WriteOld(folder / "ro/pic.bmp");
       chmod((folder / "ro").c_str(), 0555);
       return AsUnprivileged(folder, undo);
     }},
    {"target is a folder", "pic", "create", EISDIR, nullptr, false,
     [](const fs::path& folder, Undo*) {
       fs::create_directory(folder / "pic.bmp");
       WriteOld(folder / "pic.bmp/inside");
       return true;
     }},
    // A writer would wait forever for a reader here: the name must not even be opened.
    {"named pipe", "pic", "create", 0, "it is a named pipe, not a regular file", false,
     [](const fs::path& folder, Undo*) { return mkfifo((folder / "pic.bmp").c_str(), 0644) == 0; }},
    {"socket", "pic", "create", 0, "it is a socket, not a regular file", false,
     [](const fs::path& folder, Undo*) {
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = (folder / "pic.bmp").string();
       if (path.size() >= sizeof address.sun_path) return false;
       std::strcpy(address.sun_path, path.c_str());
       const int s = socket(AF_UNIX, SOCK_STREAM, 0);
       const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
       close(s);  // the node stays
       return bound;
     }},
    {"character device", "pic", "create", 0, "it is a character device, not a regular file", false,
     [](const fs::path& folder, Undo*) {
       return Root() && mknod((folder / "pic.bmp").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     }},
    {"block device", "pic", "create", 0, "it is a block device, not a regular file", false,
     [](const fs::path& folder, Undo*) {
       return Root() && mknod((folder / "pic.bmp").c_str(), S_IFBLK | 0660, makedev(7, 0)) == 0;
     }},
    {"link into a missing folder", "pic", "create", ENOENT, nullptr, false,
     [](const fs::path& folder, Undo*) { return Link("nowhere/pic.bmp", folder / "pic.bmp"); }},
};

// A target that is replaced: every entry stays as it was, the written file keeps its mode,
// owner and group, links stay links.
struct Replacement {
  const char* name;
  const char* typed;    // the file-name box's text, relative to the test folder
  const char* written;  // the file that gets the picture
  Arrange arrange;
};

const Replacement kReplacements[] = {
    {"mode 600", "pic", "pic.bmp",
     [](const fs::path& folder, Undo*) {
       WriteOld(folder / "pic.bmp");
       return chmod((folder / "pic.bmp").c_str(), 0600) == 0;
     }},
    {"owner and group", "pic", "pic.bmp",
     [](const fs::path& folder, Undo*) {
       WriteOld(folder / "pic.bmp");
       return Root() && chown((folder / "pic.bmp").c_str(), 65534, 65534) == 0 &&
              chmod((folder / "pic.bmp").c_str(), 0640) == 0;
     }},
    {"link to a file in another folder", "pic", "other/pic.bmp",
     [](const fs::path& folder, Undo*) {
       fs::create_directory(folder / "other");
       WriteOld(folder / "other/pic.bmp");
       return Link("other/pic.bmp", folder / "pic.bmp");
     }},
    // The second link's text is read from its own folder.
    {"link to a link", "pic", "sub/real.bmp",
     [](const fs::path& folder, Undo*) {
       fs::create_directory(folder / "sub");
       WriteOld(folder / "sub/real.bmp");
       return Link("real.bmp", folder / "sub/hop.bmp") && Link("sub/hop.bmp", folder / "pic.bmp");
     }},
    // A file system of its own: a temporary file beside the link could not be renamed there.
    {"link to another file system", "pic", "disk/pic.bmp",
     [](const fs::path& folder, Undo* undo) {
       if (!Disk(folder, "1m", undo)) return false;
       WriteOld(folder / "disk/pic.bmp");
       return Link((folder / "disk/pic.bmp").c_str(), folder / "pic.bmp");
     }},
    // As editors do: the file the link names is made.
    {"dangling link", "pic", "sub/new.bmp",
     [](const fs::path& folder, Undo*) {
       fs::create_directory(folder / "sub");
       return Link("sub/new.bmp", folder / "pic.bmp");
     }},
    // The kernel takes lnk/.. as the parent of the folder lnk names; ./pic.bmp is not meant.
    {"link/../name", "lnk/../pic", "real/pic.bmp",
     [](const fs::path& folder, Undo*) {
       fs::create_directories(folder / "real/sub");
       WriteOld(folder / "pic.bmp");
       return Link("real/sub", folder / "lnk");
     }},
};

// A new file as this process makes it.
Entry NewFile(const std::string& content) {
  const mode_t mask = umask(0);
  umask(mask);
  char what[64];
  std::snprintf(what, sizeof what, "file %o %u:%u", unsigned(0666 & ~mask), unsigned(geteuid()),
                unsigned(getegid()));
  return {what, content};
}

qint64 RecordBmpSize() { return 54 + qint64(3) * g_renderJob.width * g_renderJob.height; }

}  // namespace

class FaultTest : public JobsSuite {
  Q_OBJECT

 private slots:

  void failureKeepsWhatWasThere_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("button");
    for (int i = 0; i < int(std::size(kFaults)); ++i) {
      for (const auto& [name, button] : {std::pair("GO!", IDC_GO), std::pair("Rando", IDC_RANDO)}) {
        QTest::addRow("%s, %s", kFaults[i].name, name) << i << int(button);
      }
    }
  }
  void failureKeepsWhatWasThere() {
    QFETCH(int, fault);
    QFETCH(int, button);
    const Fault& f = kFaults[fault];
    const fs::path folder = fs::canonical(h.Folder().toStdString());
    h.Type(IDC_FILENAME, f.typed);
    // 3456 x 2304: 31 bands of rows, the first already too much for the file.
    if (f.large) QVERIFY(h.MoveSlider(IDC_RESOLUTION_SLIDER, 40));
    {
      Undo undo;
      if (!f.arrange(folder, &undo)) QSKIP("this machine cannot make the fault (needs root)");
      const auto before = Snapshot(folder);
      h.Click(button);
      QVERIFY(DialogHarness::WaitIdle(60000));
      QCOMPARE(Snapshot(folder), before);
    }
    const std::string expected = std::string("Could not ") + f.verb + " \"" + folder.string() +
                                 "/" + f.typed +
                                 ".bmp\": " + (f.reason ? f.reason : std::strerror(f.error));
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)), QString::fromStdString(expected));
    QVERIFY(SharedOpener().Calls(1, 300).empty());
    if (f.large) {
      // The scan ended a band or two after the write failed, not at the top of the picture.
      const int rows = RowsScanned(kelvaro::CopySettings(g_renderJob).render);
      QVERIFY2(rows > 0 && rows <= g_renderJob.height / 4,
               qPrintable(QString("%1 of %2 rows scanned").arg(rows).arg(g_renderJob.height)));
    }
    // The failure leaves nothing stuck: the same press with a good name works.
    h.Type(IDC_FILENAME, "good");
    h.Click(button);
    QVERIFY(DialogHarness::WaitIdle(60000));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    QCOMPARE(QFileInfo(QString::fromStdString((folder / "good.bmp").string())).size(),
             RecordBmpSize());
    // Its opener runs in the background: wait for it, so it lands in no later test's record.
    QCOMPARE(SharedOpener().Calls(1),
             (std::vector<std::vector<std::string>>{{(folder / "good.bmp").string()}}));
  }

  void replacementKeepsWhatWasThere_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kReplacements)); ++i) {
      QTest::newRow(kReplacements[i].name) << i;
    }
  }
  void replacementKeepsWhatWasThere() {
    QFETCH(int, row);
    const Replacement& r = kReplacements[row];
    const fs::path folder = fs::canonical(h.Folder().toStdString());
    h.Type(IDC_FILENAME, r.typed);
    Undo undo;
    if (!r.arrange(folder, &undo)) QSKIP("this machine cannot make the case (needs root)");
    auto before = Snapshot(folder);
    h.Click(IDC_GO);
    QVERIFY(DialogHarness::WaitIdle(60000));
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)), QString("Ready"));
    const auto after = Snapshot(folder);
    const auto written = after.find(r.written);
    QVERIFY2(written != after.end(), r.written);
    QCOMPARE(qint64(written->second.content.size()), kSmallBmpSize);
    QVERIFY(written->second.content.starts_with("BM"));
    // Only the bytes of the written file changed; a file the link named into being is new.
    const auto old = before.find(r.written);
    before[r.written] = old == before.end() ? NewFile(written->second.content)
                                            : Entry{old->second.what, written->second.content};
    QCOMPARE(after, before);
    QCOMPARE(SharedOpener().Calls(1),
             (std::vector<std::vector<std::string>>{{(folder / r.written).string()}}));
  }

  // The folder is removed while the picture is being written into it.
  void folderVanishesDuringTheRender_data() { AddGoAndRandoRows(); }
  void folderVanishesDuringTheRender() {
    QFETCH(int, button);
    const fs::path folder = fs::canonical(h.Folder().toStdString());
    const fs::path gone = folder / "gone";
    fs::create_directory(gone);
    h.Type(IDC_FILENAME, "gone/pic");
    QVERIFY(h.MoveSlider(IDC_RESOLUTION_SLIDER, 40));  // 3456 x 2304: long enough to catch
    h.Click(button);
    // The render's open file in the folder shows that writing has begun.
    QVERIFY(QTest::qWaitFor([&] { return WritePosition(getpid(), gone.string()) >= 0; }, 60000));
    fs::remove_all(gone);
    QVERIFY2(g_renderJob.busy.load(), "the render ended before its folder was removed");
    QVERIFY(DialogHarness::WaitIdle(120000));
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)),
             QString::fromStdString("Could not create \"" + (gone / "pic.bmp").string() +
                                    "\": its folder has been deleted"));
    QVERIFY(fs::is_empty(folder));
    QVERIFY(SharedOpener().Calls(1, 300).empty());
  }

  // Names a shell would take apart, UTF-8 text and names cut to fit: each is written whole under
  // exactly the stored name and opened by its absolute path.
  void namesThatWork_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    const auto same = [](const char* name, const QString& typed) {
      QTest::newRow(name) << typed << typed + ".bmp";
    };
    same("blanks", "  two  blanks ");
    same("quotes", R"(it's "quoted")");
    same("shell syntax", "a;b $(touch x) `touch y` |c& <d> *?[e] ~");
    same("backslashes", R"(back\slash\n\)");
    same("leading dash", "-rf --help");
    same("printf formats", "%s%n%d%%");
    same("UTF-8", QString::fromUtf8("Grüße 日本 ✓ 🙂"));
    QString ascii;
    for (int i = 0; i < 260; ++i) ascii += QChar('a' + i % 26);
    QTest::newRow("260 characters") << ascii << ascii.left(249) + ".bmp";
    // 249 bytes would end inside a character: the cut keeps whole characters only.
    const QString twoByte(260, QChar(0xE9));
    QTest::newRow("260 two-byte characters") << twoByte << twoByte.left(124) + ".bmp";
  }
  void namesThatWork() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const fs::path folder = fs::canonical(h.Folder().toStdString());
    h.Type(IDC_FILENAME, typed);
    QCOMPARE(QString::fromUtf8(g_renderJob.fileName), stored);
    h.Click(IDC_GO);
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    // Nothing else in the folder: no temporary file, nothing a shell made of the name.
    const fs::path file = folder / stored.toStdString();
    QCOMPARE(Snapshot(folder).size(), std::size_t{1});
    QCOMPARE(qint64(fs::file_size(file)), kSmallBmpSize);
    QCOMPARE(SharedOpener().Calls(1), (std::vector<std::vector<std::string>>{{file.string()}}));
  }
};

QTEST_MAIN(FaultTest)
#include "fault_test.moc"
