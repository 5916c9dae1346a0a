#include "engine/audio/AudioBackend.h"
#include "engine/audio/HeadlessAudioBackend.h"

namespace engine {

namespace {
// Never destroyed: sources torn down at process exit may still stop their voices.
std::unique_ptr<AudioBackend>& Current() {
    static auto* backend =
        new std::unique_ptr<AudioBackend>(std::make_unique<HeadlessAudioBackend>());
    return *backend;
}
}  // namespace

VoiceId NewVoiceId() {
    static VoiceId next = 1;
    return next++;
}

AudioBackend& Audio::Backend() {
    return *Current();
}

void Audio::SetBackend(std::unique_ptr<AudioBackend> backend) {
    Current() = backend != nullptr ? std::move(backend) : std::make_unique<HeadlessAudioBackend>();
}

}  // namespace engine
