// Seccomp filters: one fails open() and openat() calls with O_TMPFILE in their flags, one stops
// the process at a rename.
#include "tests/support/no_tmpfile.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArch = 0;  // a processor this does not know: no filters
#endif

bool Install(sock_filter* program, unsigned short length) {
  const sock_fprog filter{length, program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

bool RefuseUnnamedFiles() {
  if (kArch == 0) return false;
#ifdef __NR_open
  constexpr std::uint32_t kOpen = __NR_open;
#else
  constexpr std::uint32_t kOpen = __NR_openat;  // no open() here: openat() twice is harmless
#endif
  // The low 32 bits of an argument, on a little-endian processor.
  constexpr auto kArg = [](int i) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i);
  };
  constexpr std::uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 8),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 2, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg(2)),  // openat's flags
      BPF_STMT(BPF_JMP | BPF_JA, 1),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg(1)),  // open's flags
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return Install(program, sizeof program / sizeof program[0]);
}

bool StopBeforeRenames() {
  if (kArch == 0) return false;
#ifdef __NR_rename
  constexpr std::uint32_t kRename = __NR_rename;
#else
  constexpr std::uint32_t kRename = __NR_renameat2;
#endif
#ifdef __NR_renameat
  constexpr std::uint32_t kRenameAt = __NR_renameat;
#else
  constexpr std::uint32_t kRenameAt = __NR_renameat2;
#endif
  // The trapped call raises SIGSYS, whose handler stops the process.
  struct sigaction stop {};
  stop.sa_handler = [](int) { raise(SIGSTOP); };
  sigemptyset(&stop.sa_mask);
  if (sigaction(SIGSYS, &stop, nullptr) != 0) return false;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kRename, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kRenameAt, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
  };
  return Install(program, sizeof program / sizeof program[0]);
}
