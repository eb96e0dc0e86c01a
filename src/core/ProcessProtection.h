#pragma once
// The process holds the database password for a while: after a crash its
// core file would too, and other processes of the same user could read its
// memory. The entry point closes both ways before anything else runs.
namespace ProcessProtection {

// On Linux: no core file (a core size limit of 0, soft and hard) and the
// process not dumpable, which also keeps other processes of the user from
// attaching to it or reading its memory. Elsewhere nothing.
void protectProcessMemory();

} // namespace ProcessProtection
