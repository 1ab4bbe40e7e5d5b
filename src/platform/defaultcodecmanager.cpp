#include "platform/codecmanager.h"
#include "platform/layer3driver.h"
#include "platform/truespeechdriver.h"

namespace recplay {

CodecManager& DefaultCodecManager() {
    static CodecManager* manager = [] {
        auto* m = new CodecManager;  // lives until the process ends, like the system's drivers
        m->Register(std::make_unique<Layer3Driver>());
        m->Register(std::make_unique<TrueSpeechDriver>());
        return m;
    }();
    return *manager;
}

}  // namespace recplay
