#include "readyevent.h"

#include <semaphore.h>

namespace recplay {

bool SignalReadyEvent(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    sem_t* semaphore = sem_open(name, 0);  // no O_CREAT: only a semaphore someone else made
    if (semaphore == SEM_FAILED) return false;
    const bool posted = sem_post(semaphore) == 0;
    sem_close(semaphore);
    return posted;
}

}  // namespace recplay
