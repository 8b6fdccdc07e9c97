// What a run to files makes after every member: the empty folders (paths of
// the path directory that no member uses), then the link members.
#pragma once
#include "extractor_state.h"

namespace zavex {

// Empty folders when extracting to files with paths kept, selected by the
// masks on their stored path (with its final "\"); then the links deferred
// by the member loop. What cannot be made is reported and counted as not
// written.
void make_deferred_entries(ExtractorState& state);

}  // namespace zavex
