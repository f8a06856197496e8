// The one record of render settings and job bookkeeping.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/render_settings.h"
#include "jobs/control_text.h"

// The name a full render writes until the user types one.
inline constexpr char kDefaultFileName[] = "fractal.bmp";

// The settings are the record's RenderSettings; around them, the file name and the bookkeeping of
// the one job that may run. Settings are read and written under `lock`; a worker copies them under
// it and renders without it. `busy` is set only by the user-interface thread and cleared only by a
// worker.
class RenderJob : public kelvaro::RenderSettings {
 public:
  RenderJob() { InitRenderJob(); }
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;

  // Sets every field to the record's own defaults, which the dialog replaces as it starts.
  void InitRenderJob();
  // Restores the default channel functions and clears invert.
  void ResetColors();
  // Draws new channel functions and invert from the calling thread's generator (four draws).
  void ShuffleColors();
  // Starts a plain render on a worker thread; false when refused because a job runs.
  bool StartRender(kelvaro::ControlTextTarget* dialog, int statusId);
  // Starts a random search on a worker thread.
  void StartRandomSearch(kelvaro::ControlTextTarget* dialog, int statusId, int xEditId, int yEditId,
                         int zoomEditId, int crEditId, int ciEditId);

  char fileName[256];
  std::atomic<unsigned char> busy;
  kelvaro::ControlTextTarget* dialog;
  int statusId;
  int xEditId;
  int yEditId;
  int zoomEditId;
  int crEditId;
  int ciEditId;

  std::mutex lock;
};

// The program's one record.
extern RenderJob g_renderJob;

namespace kelvaro {

// The record's settings, copied under its lock.
RenderSettings CopySettings(RenderJob& job);

}  // namespace kelvaro
