// Every control of the real dialog pressed in a seeded random order while jobs run: nothing
// crashes or hangs, every job started ends, and every file handed to the opener is complete.
#include <QFileInfo>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "jobs/random_search.h"
#include "jobs/render_job.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/fake_opener.h"
#include "ui/control_ids.h"

namespace fs = std::filesystem;

namespace {

// Sanitized builds run several times slower: a shorter storm keeps the suite as quick.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kStorm = std::chrono::seconds(6);
#else
constexpr auto kStorm = std::chrono::seconds(12);
#endif
constexpr int kSeed = 20261216;

template <typename T>
const T& Pick(std::mt19937& rng, const std::vector<T>& items) {
  return items[rng() % items.size()];
}

// One user action; weight is how often it comes up.
struct Action {
  const char* name;
  int weight;
  void (*run)(DialogHarness& h, std::mt19937& rng);
};

const Action kActions[] = {
    {"GO!", 6, [](DialogHarness& h, std::mt19937&) { h.Click(IDC_GO); }},
    {"Rando", 3, [](DialogHarness& h, std::mt19937&) { h.Click(IDC_RANDO); }},
    {"ShuffleColors", 3, [](DialogHarness& h, std::mt19937&) { h.Click(IDC_SHUFFLE); }},
    {"ResetColors", 2, [](DialogHarness& h, std::mt19937&) { h.Click(IDC_RESET); }},
    {"toggle", 3,
     [](DialogHarness& h, std::mt19937& rng) {
       h.Click(Pick(rng, std::vector<int>{IDC_JULIA, IDC_BICHROME}));
     }},
    {"navigation", 4,
     [](DialogHarness& h, std::mt19937& rng) {
       h.Click(Pick(rng, std::vector<int>{IDC_UP, IDC_DOWN, IDC_LEFT, IDC_RIGHT, IDC_IN, IDC_OUT}));
     }},
    {"number", 4,
     [](DialogHarness& h, std::mt19937& rng) {
       h.Type(Pick(rng, std::vector<int>{IDC_X, IDC_Y, IDC_ZOOM, IDC_CR, IDC_CI}),
              Pick(rng, std::vector<QString>{"0", "-0.5", "0.25", "3", "1e-13", "1e30", "-", "abc",
                                             ""}));
     }},
    {"file name", 2,
     [](DialogHarness& h, std::mt19937& rng) {
       h.Type(IDC_FILENAME, Pick(rng, std::vector<QString>{"a", "b", "c"}));
     }},
    {"colour or gamma slider", 4,
     [](DialogHarness& h, std::mt19937& rng) {
       QSlider* slider =
           h.Slider(Pick(rng, std::vector<int>{IDC_LUMA_SLIDER, IDC_RED_SLIDER, IDC_GREEN_SLIDER,
                                               IDC_BLUE_SLIDER, IDC_GAMMA_SLIDER}));
       QTest::keyClick(slider, Pick(rng, std::vector<Qt::Key>{Qt::Key_Home, Qt::Key_End,
                                                              Qt::Key_Left, Qt::Key_Right,
                                                              Qt::Key_PageUp, Qt::Key_PageDown}));
     }},
    {"resolution slider", 2,
     [](DialogHarness& h, std::mt19937& rng) {
       // 384 x 256 or 768 x 512: jobs stay short.
       QSlider* slider = h.Slider(IDC_RESOLUTION_SLIDER);
       QTest::keyClick(slider, Qt::Key_Home);
       if (rng() % 2) QTest::keyClick(slider, Qt::Key_Right);
     }},
};

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// True when the file is a whole bitmap: its size is the header's size field and 54 + 3wh.
bool Complete(const fs::path& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
    *why = path.string() + ": no bitmap header";
    return false;
  }
  const std::uint64_t width = Le32(bytes, 18);
  const std::uint64_t height = Le32(bytes, 22);
  if (Le32(bytes, 2) != bytes.size() || 54 + 3 * width * height != bytes.size()) {
    *why = path.string() + ": " + std::to_string(bytes.size()) + " bytes for " +
           std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  return true;
}

}  // namespace

class LoadTest : public JobsSuite {
  Q_OBJECT

 private slots:

  void storm() {
    std::vector<const Action*> deck;  // each action as often as its weight
    for (const Action& a : kActions) deck.insert(deck.end(), a.weight, &a);
    std::mt19937 rng(kSeed);
    h.dlg().ClearLog();
    const auto end = std::chrono::steady_clock::now() + kStorm;
    int actions = 0;
    while (std::chrono::steady_clock::now() < end) {
      Pick(rng, deck)->run(h, rng);
      ++actions;
      QTest::qWait(static_cast<int>(rng() % 20));  // let the workers' texts through
    }
    QVERIFY2(DialogHarness::WaitIdle(60000), "a job was still running a minute after the storm");

    // Every job started has ended with "Ready": no failures, none lost, none twice.
    const auto status = h.dlg().TextsOf(IDC_STATUS);
    const auto started = std::count_if(status.begin(), status.end(), [](const std::string& s) {
      return s.rfind("Working...", 0) == 0;
    });
    const auto ready = std::count(status.begin(), status.end(), "Ready");
    qInfo("%d actions, %d jobs", actions, int(ready));
    QVERIFY(started >= 2);
    QCOMPARE(ready, started);
    for (const std::string& s : status) QVERIFY2(s.rfind("Could not", 0) != 0, s.c_str());

    // Each finished job opened its file once; whatever now lies under each name is whole.
    const auto calls = SharedOpener().Calls(static_cast<std::size_t>(ready), 10000);
    QCOMPARE(calls.size(), static_cast<std::size_t>(ready));
    const fs::path folder = fs::canonical(h.Folder().toStdString());
    std::string why;
    for (const auto& call : calls) {
      QCOMPARE(call.size(), std::size_t{1});
      QCOMPARE(fs::path(call[0]).parent_path(), folder);
      QVERIFY2(Complete(call[0], &why), why.c_str());
    }
    // No temporary file is left. (An emptied file-name box names a file ".bmp": a search that
    // copies the name between the clearing and the first typed key rightly writes it.)
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      QVERIFY2(!name.ends_with(".part"), ("left over: " + name).c_str());
    }

    // Nothing is left stuck: one more GO! runs to its end.
    h.Click(IDC_GO);
    QVERIFY(DialogHarness::WaitIdle(60000));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Ready"));
  }
};

QTEST_MAIN(LoadTest)
#include "load_test.moc"
