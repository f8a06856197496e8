// Renders from the real dialog that replace an odd target, lose their folder midway or get an odd
// file name: the status line says what happened, nothing but the written file changes, and only
// good files are opened. The files that cannot be written at all are output_refusal_test's.
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "jobs/render_job.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/fake_opener.h"
#include "tests/support/folder_state.h"
#include "tests/support/open_files.h"
#include "ui/control_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr qint64 kSmallBmpSize = 54 + 3 * 384 * 256;

// Makes one state of the test folder; false when this machine cannot have it.
using Arrange = bool (*)(const fs::path& folder, Undo* undo);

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

}  // namespace

class FaultTest : public JobsSuite {
  Q_OBJECT

 private slots:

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
