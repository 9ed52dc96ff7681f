#pragma once
// A process that has read the supplier's passwords (or the proxy's) keeps
// them out of core dumps and out of reach of the user's other processes
// (ptrace, /proc/PID/mem), as SSH clients do: it makes itself non-dumpable
// once it holds them, for the rest of its run. A program it starts is
// dumpable again (exec resets the flag) and is handed no secret; a child
// forked without exec (the workbook reader) stays non-dumpable, as it
// holds the same memory. The sanitizers' leak check still works: it lifts
// the flag for its own tracer.
#include <sys/prctl.h>

namespace lomerin {

// Idempotent; true when the process is non-dumpable afterwards.
inline bool keepSecretsOutOfDumps() {
  if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0) return true;
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// Whether a core dump of this process would be written.
inline bool processDumpable() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

}  // namespace lomerin
