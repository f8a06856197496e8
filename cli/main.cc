// kelvaro-render: one view rendered from the command line into a BMP or PNG file.
#include <pthread.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "cli/command_line.h"
#include "cli/png_writer.h"
#include "cli/search_boxes.h"
#include "engine/output_file.h"
#include "engine/render_image.h"
#include "jobs/job_settings.h"
#include "jobs/random_search.h"
#include "platform/shell_execute.h"
#include "platform/standard_streams.h"

namespace {

using namespace kelvaro;

sigset_t g_endSignals;

// Interrupted, the program removes its temporary output file first: the signals that end it are
// taken by one thread, which removes the file and then ends the program by the same signal.
// A signal that is ignored when the program starts (nohup, trap '' INT) stays ignored.
void RemoveTemporaryFileOnSignals() {
  sigemptyset(&g_endSignals);
  bool any = false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&g_endSignals, sig);
    any = true;
  }
  if (!any) return;
  pthread_sigmask(SIG_BLOCK, &g_endSignals, nullptr);  // also in every thread started later
  try {
    std::thread([] {
      int sig = 0;
      sigwait(&g_endSignals, &sig);
      RemovePendingOutputFiles();
      std::signal(sig, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &g_endSignals, nullptr);
      std::raise(sig);
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &g_endSignals, nullptr);  // no thread: end as usual
  }
}

int Fail(int status, const std::string& message) {
  std::string line = "kelvaro-render: " + message;
  for (char& c : line) c = c == '\n' ? ' ' : c;  // one line, whatever the message holds
  std::fputs((line + "\n").c_str(), stderr);
  return status;
}

// Prints a line of report on standard output. A report that cannot be printed (a full disk, a
// closed pipe) is told on standard error; whether the file was written still decides the status.
// Told once: the lines after a failed one fail alike.
bool Report(const std::string& text) {
  static bool failed = false;
  if (!failed && std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  if (!failed) Fail(0, std::string("Could not print on standard output: ") + std::strerror(errno));
  failed = true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes the place of a closed standard stream.
  if (!OpenClosedStandardStreams()) return 1;
  std::setlocale(LC_ALL, "");  // messages in the user's language; numbers never meet the locale
  // A closed pipe on standard output fails a write (EPIPE) instead of ending the program midway.
  const auto pipeSignal = std::signal(SIGPIPE, SIG_IGN);
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.request) {
    if (parsed.exitStatus != 0) return Fail(parsed.exitStatus, parsed.text);
    return Report(parsed.text) ? 0 : 1;  // the help or version was the whole task
  }
  const RenderRequest& request = *parsed.request;
  RemoveTemporaryFileOnSignals();

  // Created first, so that a file that cannot be written is told before any search or render.
  OutputFile out;
  if (!out.Create(request.output.c_str())) return Fail(1, out.error());

  RenderSettings s = request.settings;
  if (request.search) {
    const std::uint32_t seed = request.seed ? *request.seed : ClockSeed();
    RenderJob job;
    SearchBoxes boxes(job);
    StoreSettings(s, job);
    const int trials = SearchForView(job, seed);
    // The trials are the dialog's; the limit and the supersampling are the final render's.
    s = CopySettings(job).render;
    s.iterations = request.settings.iterations;
    s.supersample = request.settings.supersample;
    Report("Found in " + std::to_string(trials) + (trials == 1 ? " trial" : " trials") +
           " from seed " + std::to_string(seed) + ": " + CommandLineFor(s, request.output) + "\n");
  }

  std::string error;
  if (request.png) {
    if (!WritePng(s, out, &error)) return Fail(1, error);
  } else {
    WriteBmp(s, out);
  }
  if (!out.Commit()) return Fail(1, out.error());
  Report("Wrote " + out.open_name() + " (" + (request.png ? "PNG" : "BMP") + ", " +
         std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels)\n");

  if (request.open) {
    // The viewer gets the usual signals.
    pthread_sigmask(SIG_UNBLOCK, &g_endSignals, nullptr);
    std::signal(SIGPIPE, pipeSignal == SIG_ERR ? SIG_DFL : pipeSignal);
    ShellExecuteA(nullptr, "Open", out.open_name().c_str(), nullptr, out.open_directory(),
                  SW_SHOWDEFAULT);
  }
  return 0;
}
