// The plain render job's worker thread.
#pragma once

// Renders the record's settings into its file, then shows "Ready" (or why the file could not be
// written) and clears busy. parameter is the RenderJob.
unsigned RenderWorker(void* parameter);
