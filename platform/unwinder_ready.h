// The C++ runtime's exception unwinder, linked statically against the
// compact C library, cannot tell that the program runs threads: it sorts
// its table of code frames on the first exception without a lock, and two
// threads throwing their first exceptions at once (a damaged member fails
// on both threads of the decoder) corrupt it and abort the program. One
// exception thrown and caught before the first thread starts sorts the
// table ahead; later lookups only read it. (The extractor program built on
// the compact C library now has a lookup of its own that sorts nothing,
// platform/static_runtime/frame_lookup.cpp; a static program on the system
// C library still links the runtime's.)
#pragma once

namespace zavex {

// Called on the starting thread before any other thread exists; once is
// enough, and later calls do nothing.
void ready_unwinder_for_threads();

}  // namespace zavex
