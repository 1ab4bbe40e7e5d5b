#pragma once
// The ready event: after each recording load the player tells a program that waits for it
// by posting a named POSIX semaphore, if that program has created it. The player never
// creates the semaphore itself.

namespace recplay {

// Posts the existing named semaphore name (for example "/recready"). Returns false, and
// does nothing else, when no semaphore of that name exists or it cannot be opened.
bool SignalReadyEvent(const char* name);

}  // namespace recplay
