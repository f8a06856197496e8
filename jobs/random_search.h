// The random search: random views tried small until one looks interesting, then rendered in full.
#pragma once

#include <cstdint>

#include "jobs/render_job.h"

namespace kelvaro {

// Fills in the minute (0-59) and second (0-59) of the time of day that seeds a search.
using TimeOfDayReader = void (*)(int* minute, int* second);

// Replaces the time-of-day source (nullptr restores the local time); returns the previous one.
// Lets tests fix a search's seed.
TimeOfDayReader SetTimeOfDayReader(TimeOfDayReader reader);

// The seed that a search takes from the clock: minute x second of the time of day, 0..3481.
std::uint32_t ClockSeed();

// Seeds the calling thread's generator with seed, then draws views until a 360 x 240 trial of one
// passes. Each view goes through job.dialog's five number boxes (job's edit ids), whose change
// handling stores the values as shown, and each trial's number to job.statusId; the trials use the
// record's other settings as they stand at each trial. The record then holds the view found.
// Returns the number of trials.
int SearchForView(RenderJob& job, std::uint32_t seed);

}  // namespace kelvaro

// The search's worker thread; parameter is the RenderJob.
unsigned RandomSearchWorker(void* parameter);
