// The random search's number boxes without a dialog: the values go into the record as the dialog's
// boxes store them.
#pragma once

#include "jobs/control_text.h"
#include "jobs/render_job.h"

namespace kelvaro {

// Takes the texts that the search sets. A text set into one of the five number boxes is read back
// by the dialog's box rule (single precision, as shown) and stored in the record; the status line's
// texts are dropped.
class SearchBoxes final : public ControlTextTarget {
 public:
  // Points job's dialog, status line and box numbers at this target.
  explicit SearchBoxes(RenderJob& job);
  void SetDlgItemText(int id, const char* text) override;

 private:
  RenderJob& job_;
};

}  // namespace kelvaro
