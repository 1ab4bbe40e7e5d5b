#pragma once
// Sound played into a PulseAudio sink for the sound capture tests: silence, then a tone.

#include <string>

namespace recplay::test {

// Plays `silenceSeconds` of silence, then calls `onTone` (when not null) just before the
// tone's first samples are handed over, then `toneSeconds` of a 1 kHz tone at half scale,
// into `sink` of the server in $PULSE_SERVER, with little buffering (the tone starts about
// when it is handed over). False when the server refuses.
bool PlayTone(const std::string& sink, double silenceSeconds, double toneSeconds,
              void (*onTone)(void*) = nullptr, void* context = nullptr);

}  // namespace recplay::test
