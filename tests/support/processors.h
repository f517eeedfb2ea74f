// The first processors of a set, for tests that run the threaded parts (the packer, the
// filelist pass, the update) as on a machine with fewer processors: set them with
// sched_setaffinity on the calling thread, whose affinity those parts count.
#pragma once

#include <sched.h>

namespace tolvane::test {

// The first `processors` of the processors in `all` (all of them when it has fewer).
inline cpu_set_t FirstProcessors(const cpu_set_t& all, int processors) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < processors; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &some);
            ++n;
        }
    return some;
}

}  // namespace tolvane::test
