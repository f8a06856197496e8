// System-call filters that give a child process the file system or the timing a test needs.
#pragma once

// From now on opening with O_TMPFILE fails with EOPNOTSUPP, as on a file system that has no
// unnamed files; kept across exec. False when the kernel takes no such filter (or the processor
// is not one this knows).
bool RefuseUnnamedFiles();

// From now on the process stops itself (SIGSTOP) when it asks to rename a file, before anything
// is renamed; continued, the rename fails with ENOSYS. For a process that a test catches between
// naming a file and renaming it. False when the kernel takes no such filter.
bool StopBeforeRenames();
