// The record's settings as one render's settings and back.
#include "jobs/job_settings.h"

#include <gtest/gtest.h>

#include "jobs/render_job.h"

namespace {

using kelvaro::RenderSettings;

// Every setting goes into the record and comes back out.
TEST(JobSettingsTest, StoredSettingsCopyBackWhole) {
  RenderSettings s;  // unlike both the dialog's and the record's defaults in every field
  s.x = 0.1, s.y = -0.2, s.zoom = -1e-9, s.julia = 0, s.cr = 0.3, s.ci = 0.4;
  s.redFunc = HalfCount, s.greenFunc = ByteOfGeometry, s.blueFunc = CubeRedByGeometry;
  s.invert = 1, s.luma = 1, s.redLevel = 2, s.greenLevel = 3, s.blueLevel = 4, s.bichrome = 1;
  s.gamma = 0.5, s.width = 5, s.height = 7;
  RenderJob record;
  kelvaro::StoreSettings(s, record);
  EXPECT_TRUE(kelvaro::CopySettings(record).render == s);
  EXPECT_STREQ(record.fileName, "fractal.bmp");
}

}  // namespace
