// The random search: random views tried small until one looks interesting, then rendered in full.
#pragma once

namespace kelvaro {

// Fills in the minute (0-59) and second (0-59) of the time of day that seeds a search.
using TimeOfDayReader = void (*)(int* minute, int* second);

// Replaces the time-of-day source (nullptr restores the local time); returns the previous one.
// Lets tests fix a search's seed.
TimeOfDayReader SetTimeOfDayReader(TimeOfDayReader reader);

}  // namespace kelvaro

// The search's worker thread; parameter is the RenderJob.
unsigned RandomSearchWorker(void* parameter);
