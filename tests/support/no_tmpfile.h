// A file system without unnamed files, for this process and every process it starts.
#pragma once

// From now on opening with O_TMPFILE fails with EOPNOTSUPP, as on a file system that has no
// unnamed files; kept across exec. False when the kernel takes no such filter (or the processor
// is not one this knows).
bool RefuseUnnamedFiles();
