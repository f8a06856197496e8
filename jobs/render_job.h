// The one record of render settings and job bookkeeping.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/channel_funcs.h"
#include "jobs/control_text.h"

// Settings are read and written under `lock`; a worker copies them under it and renders without it.
// `busy` is set only by the user-interface thread and cleared only by a worker.
class RenderJob {
 public:
  RenderJob() { InitRenderJob(); }
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;

  // Sets every field to its start-up default.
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

  char fileName[256] = {};
  double x;
  double y;
  double zoom;
  double cr;
  double ci;
  ChannelFunc redFunc;
  ChannelFunc greenFunc;
  ChannelFunc blueFunc;
  unsigned char luma;
  unsigned char invert;
  unsigned char julia;
  std::atomic<unsigned char> busy;
  kelvaro::ControlTextTarget* dialog;
  int statusId;
  int xEditId;
  int yEditId;
  int zoomEditId;
  int crEditId;
  int ciEditId;
  unsigned char redLevel;
  unsigned char greenLevel;
  unsigned char blueLevel;
  unsigned char bichrome;
  int width;
  int height;
  double gamma;

  std::mutex lock;
};

// The program's one record.
extern RenderJob g_renderJob;
