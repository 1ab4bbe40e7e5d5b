#pragma once
// libpulse's description of a stream's samples (their format, rate and channels), under a name
// of ours.

#include <pulse/sample.h>

namespace recplay {

using PulseSampleFormat = pa_sample_spec;

}  // namespace recplay
