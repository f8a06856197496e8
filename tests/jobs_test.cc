// GO! and Rando from the real dialog: files written and opened, refusals, the random search's
// seeded trials, and what the user is told when a job cannot do its work.
#include <QFileInfo>
#include <QTest>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>

#include "jobs/random_search.h"
#include "jobs/render_job.h"
#include "platform/create_thread.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/fake_opener.h"
#include "tests/support/program_run.h"
#include "tests/support/reference_render.h"
#include "ui/control_ids.h"

namespace {

constexpr qint64 kSmallBmpSize = 54 + 3 * 384 * 256;

void MidnightOnTheMinute(int* minute, int* second) {
  *minute = 0;
  *second = 0;
}

// Seed 21 x 39 = 819: the ninth trial's x denominator draw is 0 (1161 / 0); the first eight
// trials fail.
void SeedWithZeroDenominator(int* minute, int* second) {
  *minute = 21;
  *second = 39;
}

}  // namespace

class JobsTest : public JobsSuite {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(std::localeconv()->decimal_point, ","); }
  // A test that ends with a finished render waits for its opener call: the stand-in logs it in a
  // process of its own, which may run late, after the next test has cleared the log.

  // Enter in a number box presses GO!, the default button.
  void goWritesTheFileAndOpensIt() {
    h.Click(IDC_X);
    h.dlg().ClearLog();
    h.Key(Qt::Key_Return);
    QCOMPARE(h.Text(IDC_STATUS), std::string("Working..."));
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(h.dlg().TextsOf(IDC_STATUS), (std::vector<std::string>{"Working...", "Ready"}));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    const QString path = h.Folder() + "/fractal.bmp";
    QCOMPARE(QFileInfo(path).size(), kSmallBmpSize);
    QCOMPARE(SharedOpener().Calls(1), (std::vector<std::vector<std::string>>{
                                          {QFileInfo(path).canonicalFilePath().toStdString()}}));
    // The colour sliders were copied, scaled to 0-255.
    QCOMPARE(g_renderJob.luma, 204);
    QCOMPARE(g_renderJob.blueLevel, 255);
  }

  void secondPressIsRefused() {
    h.Click(IDC_GO);
    QTest::keyClick(h.Slider(IDC_LUMA_SLIDER), Qt::Key_Home);
    h.Click(IDC_GO);
    QCOMPARE(h.Text(IDC_STATUS), std::string("Already working on one; please wait!"));
    QCOMPARE(g_renderJob.luma, 0);  // copied all the same
    h.Click(IDC_RANDO);
    QCOMPARE(h.Text(IDC_STATUS), std::string("Already working on one; please wait!"));
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    QCOMPARE(SharedOpener().Calls(1).size(), 1u);
    QTest::qWait(200);
    QCOMPARE(SharedOpener().Calls().size(), 1u);
  }

  void zeroZoomIsCorrectedAtLaunch() {
    h.Type(IDC_ZOOM, "0");
    h.Click(IDC_GO);
    QCOMPARE(g_renderJob.zoom, 0.0001);
    QCOMPARE(h.Text(IDC_ZOOM), std::string("0"));
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    QCOMPARE(QFileInfo(h.Folder() + "/fractal.bmp").size(), kSmallBmpSize);
    QCOMPARE(SharedOpener().Calls(1).size(), 1u);
  }

  // Both launchers replace a zoom of either zero or NaN before anything else, also when they
  // then refuse; any other zoom, however odd, is left alone.
  void launcherZoomGuard_data() {
    QTest::addColumn<bool>("rando");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("launched");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bool rando : {false, true}) {
      const char* launcher = rando ? "Rando" : "GO!";
      QTest::addRow("%s +0.0", launcher) << rando << 0.0 << 0.0001;
      QTest::addRow("%s -0.0", launcher) << rando << -0.0 << 0.0001;
      QTest::addRow("%s NaN", launcher) << rando << nan << 0.0001;
      QTest::addRow("%s -NaN", launcher) << rando << -nan << 0.0001;
      QTest::addRow("%s negative", launcher) << rando << -3.0 << -3.0;
      QTest::addRow("%s smallest", launcher) << rando << 5e-324 << 5e-324;
    }
  }
  void launcherZoomGuard() {
    QFETCH(bool, rando);
    QFETCH(double, zoom);
    QFETCH(double, launched);
    // A job seems to run, so the launcher goes no further than the guard and the refusal.
    g_renderJob.busy.store(1);
    g_renderJob.zoom = zoom;
    if (rando) {
      g_renderJob.StartRandomSearch(&h.dlg(), IDC_STATUS, IDC_X, IDC_Y, IDC_ZOOM, IDC_CR, IDC_CI);
    } else {
      QVERIFY(!g_renderJob.StartRender(&h.dlg(), IDC_STATUS));
    }
    g_renderJob.busy.store(0);
    QCOMPARE(std::bit_cast<std::uint64_t>(g_renderJob.zoom),
             std::bit_cast<std::uint64_t>(launched));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Already working on one; please wait!"));
    QCOMPARE(h.Text(IDC_ZOOM), std::string("3"));
  }

  void randomSearchWithSeedZero() {
    kelvaro::SetTimeOfDayReader(MidnightOnTheMinute);
    h.dlg().ClearLog();
    h.Click(IDC_RANDO);
    QVERIFY(DialogHarness::WaitIdle(120000));

    const struct {
      int id;
      const char* text;
    } firstTrial[] = {{IDC_X, "-0.004923"},
                      {IDC_Y, "0.075061"},
                      {IDC_ZOOM, "0.341369"},
                      {IDC_CR, "0.208292"},
                      {IDC_CI, "2.053700"}};
    for (const auto& box : firstTrial)
      QCOMPARE(h.dlg().TextsOf(box.id).at(0), std::string(box.text));

    // Working, then per trial the five setting messages and the trial number, then the render.
    const auto status = h.dlg().TextsOf(IDC_STATUS);
    QVERIFY(status.size() >= 9);
    QCOMPARE(status[0], std::string("Working..."));
    QCOMPARE(status[1], std::string("Setting x: -0.004923000000"));
    const std::size_t trials = (status.size() - 3) / 6;
    QCOMPARE(status.size(), 3 + 6 * trials);
    for (std::size_t t = 1; t <= trials; ++t) {
      QCOMPARE(status[6 * t], "Random Trial " + std::to_string(t) +
                                  "...  (This could take a random amount of time)");
    }
    QCOMPARE(status[status.size() - 2], std::string("Rendering..."));
    QCOMPARE(status.back(), std::string("Ready"));
    QCOMPARE(QFileInfo(h.Folder() + "/fractal.bmp").size(), kSmallBmpSize);
    QCOMPARE(SharedOpener().Calls(1).size(), 1u);
    // The winning view stays in the boxes.
    QCOMPARE(h.Text(IDC_ZOOM), h.dlg().TextsOf(IDC_ZOOM).back());
  }

  // A ratio with no number (n / 0) is shown and stored as 0; the search goes on and ends.
  void randomSearchPastADrawWithNoNumber() {
    kelvaro::SetTimeOfDayReader(SeedWithZeroDenominator);
    h.dlg().ClearLog();
    h.Click(IDC_RANDO);
    QVERIFY(DialogHarness::WaitIdle(120000));
    const auto x = h.dlg().TextsOf(IDC_X);
    QVERIFY(x.size() >= 9);
    QCOMPARE(QString::fromStdString(x[8]), QString("0.000000"));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    QCOMPARE(QFileInfo(h.Folder() + "/fractal.bmp").size(), kSmallBmpSize);
    QCOMPARE(SharedOpener().Calls(1).size(), 1u);
  }

  // kelvaro-render's search from the same seed (minute x second) takes as many trials and writes
  // the same file.
  void commandLineSearchMatchesRando() {
    kelvaro::SetTimeOfDayReader(SeedWithZeroDenominator);
    h.dlg().ClearLog();
    h.Click(IDC_RANDO);
    QVERIFY(DialogHarness::WaitIdle(120000));
    int trials = 0;
    for (const std::string& text : h.dlg().TextsOf(IDC_STATUS))
      trials += text.rfind("Random Trial ", 0) == 0;
    const std::string folder = h.Folder().toStdString();
    const ProgramResult r = RunProgram(
        {KELVARO_RENDER, "--rando", "819", "--size", "384x256", "-o", "cli.bmp"}, folder);
    QCOMPARE(r.status, 0);
    const std::string found = "Found in " + std::to_string(trials) + " trials from seed 819: ";
    QCOMPARE(QString::fromStdString(r.out.substr(0, found.size())), QString::fromStdString(found));
    QVERIFY(ReadFileBytes(folder + "/cli.bmp") == ReadFileBytes(folder + "/fractal.bmp"));
  }

  void fileThatCannotBeWritten_data() { AddGoAndRandoRows(); }
  void fileThatCannotBeWritten() {
    QFETCH(int, button);
    kelvaro::SetTimeOfDayReader(MidnightOnTheMinute);
    h.Type(IDC_FILENAME, h.Folder() + "/missing/pic");
    h.Click(button);
    QVERIFY(DialogHarness::WaitIdle(120000));
    // The reason is in the user's language, as the C library gives it.
    const std::string expected = "Could not create \"" + h.Folder().toStdString() +
                                 "/missing/pic.bmp\": " + std::strerror(ENOENT);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)), QString::fromStdString(expected));
    QCOMPARE(SharedOpener().Calls().size(), 0u);
    QVERIFY(!std::filesystem::exists(h.Folder().toStdString() + "/missing"));
  }

  void threadThatCannotStart() {
    kelvaro::SetThreadStarter(NoThreads);
    h.Click(IDC_GO);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)),
             "Could not start the job: " + QString::fromStdString(std::strerror(EAGAIN)));
    QCOMPARE(g_renderJob.busy.load(), 0);
    // Nothing is left stuck: the next press starts a job.
    kelvaro::SetThreadStarter(nullptr);
    h.Click(IDC_GO);
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
    QCOMPARE(SharedOpener().Calls(1).size(), 1u);
  }

  void narrowViewIsAnnounced() {
    h.Type(IDC_X, "1");
    h.Type(IDC_ZOOM, "1e-30");
    h.dlg().ClearLog();
    h.Click(IDC_GO);
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(
        h.dlg().TextsOf(IDC_STATUS),
        (std::vector<std::string>{"Working...  (The view is narrower than the number precision: "
                                  "neighbouring pixels will repeat)",
                                  "Ready"}));
    QCOMPARE(QFileInfo(h.Folder() + "/fractal.bmp").size(), kSmallBmpSize);
    QCOMPARE(SharedOpener().Calls(1).size(), 1u);
  }

  // After the dialog is marked gone the worker's texts are dropped, and the job still ends.
  void goneDialogIsNotTouched() {
    h.Click(IDC_GO);
    h.dlg().MarkGone();
    QVERIFY(DialogHarness::WaitIdle());
    QCOMPARE(h.Text(IDC_STATUS), std::string("Working..."));
  }
};

QTEST_MAIN(JobsTest)
#include "jobs_test.moc"
