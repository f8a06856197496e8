// The application: runs the main dialog for the length of the run.
#pragma once

class CMainApp {
 public:
  // Runs the dialog until it is closed. If a job is still running then, the program ends at once:
  // the worker is abandoned and its partly written file removed. Returns false otherwise.
  bool InitInstance();
};
