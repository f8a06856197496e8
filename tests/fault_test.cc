// Renders from the real dialog that meet a broken disk or an odd file name: the status line says
// what failed and why, nothing under the target name is damaged, and only good files are opened.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "jobs/random_search.h"
#include "jobs/render_job.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/fake_opener.h"
#include "ui/control_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr qint64 kSmallBmpSize = 54 + 3 * 384 * 256;
constexpr char kOldBytes[] = "BM an older picture that must survive\n";

// Seed 1 x 23: the search's first trial passes, in the Julia and in the Mandelbrot mode.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteOld(const fs::path& path) { std::ofstream(path, std::ios::binary) << kOldBytes; }

// Every entry below folder, hidden ones included, with each file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    entries[fs::relative(e.path(), folder).string()] =
        e.is_directory() ? std::string("<folder>") : ReadAll(e.path());
  }
  return entries;
}

}  // namespace

// A failed comparison of two snapshots names each entry and its size.
template <>
char* QTest::toString(const std::map<std::string, std::string>& entries) {
  std::string text;
  for (const auto& [name, bytes] : entries) {
    text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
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

// Makes one fault in the test folder; false when this machine cannot have it.
using Arrange = bool (*)(const fs::path& folder, Undo* undo);

struct Fault {
  const char* name;
  const char* typed;  // the file-name box's text, relative to the test folder
  const char* verb;   // what the message says could not be done
  int error;
  Arrange arrange;
};

const Fault kFaults[] = {
    {"file-size limit", "pic", "write", EFBIG,
     [](const fs::path& folder, Undo* undo) {
       WriteOld(folder / "pic.bmp");
       rlimit old{};
       getrlimit(RLIMIT_FSIZE, &old);
       rlimit small = old;
       small.rlim_cur = 100000;  // a third of the picture
       if (setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
       undo->Then([old] { setrlimit(RLIMIT_FSIZE, &old); });
       return true;
     }},
    {"full disk", "disk/pic", "write", ENOSPC,
     [](const fs::path& folder, Undo* undo) {
       const fs::path disk = folder / "disk";
       fs::create_directory(disk);
       if (mount("kelvaro-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
       undo->Then([disk] { umount2(disk.c_str(), MNT_DETACH); });
       WriteOld(disk / "pic.bmp");
       return true;
     }},
    {"read-only file", "pic", "create", EACCES,
     [](const fs::path& folder, Undo* undo) {
       WriteOld(folder / "pic.bmp");
       chmod((folder / "pic.bmp").c_str(), 0444);
       return AsUnprivileged(folder, undo);
     }},
    {"read-only folder", "ro/pic", "create", EACCES,
     [](const fs::path& folder, Undo* undo) {
       fs::create_directory(folder / "ro");
       WriteOld(folder / "ro/pic.bmp");
       chmod((folder / "ro").c_str(), 0555);
       return AsUnprivileged(folder, undo);
     }},
    {"target is a folder", "pic", "create", EISDIR,
     [](const fs::path& folder, Undo*) {
       fs::create_directory(folder / "pic.bmp");
       WriteOld(folder / "pic.bmp/inside");
       return true;
     }},
};

}  // namespace

class FaultTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { opener_ = new FakeOpener; }
  void cleanupTestCase() { delete opener_; }
  void init() {
    QVERIFY(h.Start());
    kelvaro::SetTimeOfDayReader(QuickSearch);
    opener_->Clear();
    QVERIFY(h.MoveSlider(IDC_RESOLUTION_SLIDER, 0));  // 384 x 256 keeps each render short
  }
  void cleanup() { QVERIFY(h.Finish()); }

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
    {
      Undo undo;
      if (!f.arrange(folder, &undo)) QSKIP("this machine cannot make the fault (needs root)");
      const auto before = Snapshot(folder);
      h.Click(button);
      QVERIFY(DialogHarness::WaitIdle(60000));
      QCOMPARE(Snapshot(folder), before);
    }
    const std::string expected = std::string("Could not ") + f.verb + " \"" + folder.string() +
                                 "/" + f.typed + ".bmp\": " + std::strerror(f.error);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)), QString::fromStdString(expected));
    QVERIFY(opener_->Calls(1, 300).empty());
    // The failure leaves nothing stuck: the same press with a good name works.
    h.Type(IDC_FILENAME, "good");
    h.Click(button);
    QVERIFY(DialogHarness::WaitIdle(60000));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    QCOMPARE(QFileInfo(QString::fromStdString((folder / "good.bmp").string())).size(),
             kSmallBmpSize);
    // Opened once; waiting for it also keeps the call from landing in the next test's log.
    QCOMPARE(opener_->Calls(1),
             (std::vector<std::vector<std::string>>{{(folder / "good.bmp").string()}}));
  }

  // The folder is removed while the picture is being written into it.
  void folderVanishesDuringTheRender_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("GO!") << int(IDC_GO);
    QTest::newRow("Rando") << int(IDC_RANDO);
  }
  void folderVanishesDuringTheRender() {
    QFETCH(int, button);
    const fs::path folder = fs::canonical(h.Folder().toStdString());
    const fs::path gone = folder / "gone";
    fs::create_directory(gone);
    h.Type(IDC_FILENAME, "gone/pic");
    QVERIFY(h.MoveSlider(IDC_RESOLUTION_SLIDER, 40));  // 3456 x 2304: long enough to catch
    h.Click(button);
    // The render's hidden temporary file shows that writing has begun.
    QVERIFY(QTest::qWaitFor([&] { return !fs::is_empty(gone); }, 60000));
    fs::remove_all(gone);
    QVERIFY2(g_renderJob.busy.load(), "the render ended before its folder was removed");
    QVERIFY(DialogHarness::WaitIdle(120000));
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)),
             QString::fromStdString("Could not replace \"" + (gone / "pic.bmp").string() +
                                    "\": " + std::strerror(ENOENT)));
    QVERIFY(fs::is_empty(folder));
    QVERIFY(opener_->Calls(1, 300).empty());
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
    QCOMPARE(opener_->Calls(1), (std::vector<std::vector<std::string>>{{file.string()}}));
  }

 private:
  DialogHarness h;
  FakeOpener* opener_ = nullptr;
};

QTEST_MAIN(FaultTest)
#include "fault_test.moc"
