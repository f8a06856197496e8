// The five number boxes of the search, as a table of the record's fields.
#include "cli/search_boxes.h"

#include <cstring>
#include <mutex>

#include "jobs/box_text.h"
#include "platform/text_cut.h"

namespace kelvaro {
namespace {

// Box numbers: the status line, then the five boxes in the order of kFields.
constexpr int kStatusId = 0;
constexpr double RenderJob::*kFields[] = {&RenderJob::x, &RenderJob::y, &RenderJob::zoom,
                                          &RenderJob::cr, &RenderJob::ci};

}  // namespace

SearchBoxes::SearchBoxes(RenderJob& job) : job_(job) {
  std::lock_guard<std::mutex> guard(job.lock);
  job.dialog = this;
  job.statusId = kStatusId;
  job.xEditId = 1, job.yEditId = 2, job.zoomEditId = 3, job.crEditId = 4, job.ciEditId = 5;
}

void SearchBoxes::SetDlgItemText(int id, const char* text) {
  if (id < 1 || id > 5) return;
  // A box holds what fits its buffer, and its change handling reads that back.
  char shown[kNumberBoxBuffer];
  CopyTextCut(text, std::strlen(text), shown, sizeof shown);
  const double value = ReadNumberBox("", shown).value;
  std::lock_guard<std::mutex> guard(job_.lock);
  job_.*kFields[id - 1] = value;
}

}  // namespace kelvaro
