// The launch and finishing steps that the plain render and the random search share.
#pragma once

#include <functional>

#include "jobs/render_job.h"
#include "platform/create_thread.h"

namespace kelvaro {

// Replaces a zero (or not-a-number) zoom by 0.0001; refuses with "Already working on one; please
// wait!" while busy; otherwise sets busy, shows workingText, stores dialog and statusId (and runs
// storeMore under the lock) and starts worker. When the thread cannot be started, busy is cleared
// and the status line says why. True when a job was started.
bool LaunchJob(RenderJob& job, ControlTextTarget* dialog, int statusId, ThreadProc worker,
               const std::function<const char*()>& workingText,
               const std::function<void()>& storeMore);

// A worker's last steps: renders the record's settings into its file and opens it, shows "Ready"
// (or why the file could not be written), then clears busy.
void RenderFileAndFinish(RenderJob& job);

}  // namespace kelvaro
