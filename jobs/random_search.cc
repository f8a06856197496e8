// The random search: seeded draws shown in the number boxes, 360 x 240 trials; StartRandomSearch
// and its worker.
#include "jobs/random_search.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>

#include "engine/fast_scan.h"
#include "engine/render_image.h"
#include "jobs/job_launch.h"
#include "jobs/job_settings.h"
#include "platform/number_text.h"

namespace kelvaro {
namespace {

void ReadLocalTime(int* minute, int* second) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  *minute = local.tm_min;
  *second = local.tm_sec;
}

std::atomic<TimeOfDayReader> g_timeOfDay{ReadLocalTime};

// n / d; a denominator of 0 gives an infinity or no number at all (see Finite).
double DrawRatio() {
  const int n = NextRandom();
  const int d = NextRandom();
  return static_cast<double>(n) / d;
}

// Each decision uses up its draw whether or not it applies.
double DrawSignAndScale(double v) {
  const int s = NextRandom();
  const int t = NextRandom();
  if (s > 16383) v = -v;
  if (t > 16383) v *= 0.1;
  return v;
}

// A draw that is not finite is shown and stored as 0, so every trial has a view to render.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

void Store(RenderJob& job, double RenderJob::*field, double value) {
  std::lock_guard<std::mutex> guard(job.lock);
  job.*field = value;
}

// Draws the five values in their order, 17 draws, storing each once complete.
void DrawView(RenderJob& job) {
  Store(job, &RenderJob::x, Finite(DrawSignAndScale(DrawRatio())));
  Store(job, &RenderJob::y, Finite(DrawSignAndScale(DrawRatio())));
  // A zoom of 0 would leave no step between samples: it becomes 0.0001, as at a launch.
  const double zoom = Finite(DrawRatio());
  Store(job, &RenderJob::zoom, zoom == 0.0 ? 0.0001 : zoom);
  Store(job, &RenderJob::cr, Finite(DrawSignAndScale(DrawRatio())));
  Store(job, &RenderJob::ci, DrawSignAndScale(NextRandom() * 0.0001));
}

// Writes the five stored values into their boxes; each box's change handling stores back the
// value as shown before the call returns.
void ShowView(RenderJob& job) {
  struct Box {
    double RenderJob::*field;
    int RenderJob::*editId;
  };
  static constexpr Box kBoxes[] = {
      {&RenderJob::x, &RenderJob::xEditId},       {&RenderJob::y, &RenderJob::yEditId},
      {&RenderJob::zoom, &RenderJob::zoomEditId}, {&RenderJob::cr, &RenderJob::crEditId},
      {&RenderJob::ci, &RenderJob::ciEditId},
  };
  for (const Box& box : kBoxes) {
    double value;
    int id;
    {
      std::lock_guard<std::mutex> guard(job.lock);
      value = job.*box.field;
      id = job.*box.editId;
    }
    const std::string text = FormatFixed(value, 6);
    job.dialog->SetDlgItemText(id, text.c_str());
  }
}

}  // namespace

TimeOfDayReader SetTimeOfDayReader(TimeOfDayReader reader) {
  return g_timeOfDay.exchange(reader ? reader : ReadLocalTime);
}

std::uint32_t ClockSeed() {
  int minute = 0;
  int second = 0;
  g_timeOfDay.load()(&minute, &second);
  return static_cast<std::uint32_t>(minute * second);
}

int SearchForView(RenderJob& job, std::uint32_t seed) {
  SeedRandom(seed);
  Scanner scanner;  // the trials share its buffers
  for (int trial = 1;; ++trial) {
    DrawView(job);
    ShowView(job);
    const std::string status =
        "Random Trial " + std::to_string(trial) + "...  (This could take a random amount of time)";
    job.dialog->SetDlgItemText(job.statusId, status.c_str());
    RenderSettings s = CopySettings(job).render;
    s.width = 360, s.height = 240;  // a trial
    if (Render(s, nullptr, nullptr, {.scanner = &scanner})) return trial;
  }
}

}  // namespace kelvaro

void RenderJob::StartRandomSearch(kelvaro::ControlTextTarget* dialog, int statusId, int xEditId,
                                  int yEditId, int zoomEditId, int crEditId, int ciEditId) {
  kelvaro::LaunchJob(
      *this, dialog, statusId, RandomSearchWorker, [] { return "Working..."; },
      [=, this] {
        this->xEditId = xEditId;
        this->yEditId = yEditId;
        this->zoomEditId = zoomEditId;
        this->crEditId = crEditId;
        this->ciEditId = ciEditId;
      });
}

unsigned RandomSearchWorker(void* parameter) {
  RenderJob& job = *static_cast<RenderJob*>(parameter);
  kelvaro::SearchForView(job, kelvaro::ClockSeed());
  job.dialog->SetDlgItemText(job.statusId, "Rendering...");
  kelvaro::RenderFileAndFinish(job);
  return 0;
}
