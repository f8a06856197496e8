// Runs a program as on file systems without unnamed files: without_tmpfile PROGRAM [ARGUMENT...]
#include <unistd.h>

#include <cstdio>

#include "tests/support/no_tmpfile.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_tmpfile PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  if (!RefuseUnnamedFiles()) {
    std::perror("without_tmpfile: seccomp filter");
    return 77;  // a test that needs it is skipped
  }
  execvp(argv[1], argv + 1);
  std::perror("without_tmpfile: exec");
  return 127;
}
