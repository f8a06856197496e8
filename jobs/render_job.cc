// The settings record: its defaults and the colour-mapping operations.
#include "jobs/render_job.h"

#include <cstring>

RenderJob g_renderJob;

void RenderJob::InitRenderJob() {
  std::memset(fileName, 0, sizeof fileName);
  std::strcpy(fileName, "fractal.bmp");
  x = 0.0;
  y = 0.0;
  zoom = 5.0;
  cr = 0.0;
  ci = 0.0;
  redFunc = CubeRedByCount;
  greenFunc = CubeGreenByCount;
  blueFunc = CubeBlueByCount;
  luma = 0;
  invert = 0;
  julia = 1;
  busy = 0;
  dialog = nullptr;
  statusId = xEditId = yEditId = zoomEditId = crEditId = ciEditId = 0;
  redLevel = 64;
  greenLevel = 64;
  blueLevel = 64;
  bichrome = 0;
  width = 384;
  height = 256;
  gamma = 0.0;
}

void RenderJob::ResetColors() {
  std::lock_guard<std::mutex> guard(lock);
  redFunc = CubeRedByCount;
  greenFunc = CubeGreenByCount;
  blueFunc = CubeBlueByCount;
  invert = 0;
}

void RenderJob::ShuffleColors() {
  // Draw outside the lock; the four draws are this thread's alone.
  const ChannelFunc red = ShuffleTable[NextRandom() % 12];
  const ChannelFunc green = ShuffleTable[NextRandom() % 12];
  const ChannelFunc blue = ShuffleTable[NextRandom() % 12];
  const unsigned char inv = (NextRandom() % 2 == 0) ? 1 : 0;
  std::lock_guard<std::mutex> guard(lock);
  redFunc = red;
  greenFunc = green;
  blueFunc = blue;
  invert = inv;
}
