// The random search: random views tried small until one looks interesting, then rendered in full.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/render_settings.h"
#include "jobs/render_job.h"

namespace kelvaro {

// Fills in the minute (0-59) and second (0-59) of the time of day that seeds a search.
using TimeOfDayReader = void (*)(int* minute, int* second);

// Replaces the time-of-day source (nullptr restores the local time); returns the previous one.
// Lets tests fix a search's seed.
TimeOfDayReader SetTimeOfDayReader(TimeOfDayReader reader);

// The seed that a search takes from the clock: minute x second of the time of day, 0..3481.
std::uint32_t ClockSeed();

// The size each trial renders at.
inline constexpr ImageSize kTrialSize{360, 240};

// Called before each trial with its number (from 1), the texts that show its view in number boxes
// (x, y, zoom, Cr, Ci, in that order) and the settings the trial is to render: the search's
// settings with that view, as the boxes show it. The hook may change the settings (a dialog takes
// what its record holds once the boxes have stored the view); the trial then renders them at
// kTrialSize, the default iterations and no supersampling.
using TrialHook = std::function<void(int trial, const std::array<std::string, 5>& texts,
                                     RenderSettings& settings)>;

struct SearchResult {
  RenderSettings settings;  // the search's settings with the view of the trial that passed
  int trials = 0;
};

// Seeds the calling thread's generator with seed, then draws views until a trial of one passes.
SearchResult SearchForView(const RenderSettings& start, std::uint32_t seed,
                           const TrialHook& hook = nullptr);

}  // namespace kelvaro

// The search's worker thread; parameter is the RenderJob.
unsigned RandomSearchWorker(void* parameter);
