// The application: runs the main dialog for the length of the run.
#pragma once

class CMainApp {
 public:
  // Runs the dialog until it is closed (also when the system asks the program to quit, once
  // CatchQuitSignals has run). If a job is still running then, the program ends at once with status
  // 0: the worker is abandoned and its partly written file removed. Returns false otherwise.
  bool InitInstance();
};
