// Renders from the real dialog that lose their folder midway or get an odd file name: the status
// line says what happened, nothing but the written file changes, and only good files are opened.
// The rules of replacing a file are output_file_test's, the files that cannot be written at all
// output_refusal_test's.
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

}  // namespace

class FaultTest : public JobsSuite {
  Q_OBJECT

 private slots:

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
