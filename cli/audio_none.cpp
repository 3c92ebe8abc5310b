// The audio of a build without a synthesizer (MELDRIX_AUDIO=OFF): nothing is ever rendered.
#include "audio.h"

namespace meldrix::cli {

bool audioInThisBuild() { return false; }

struct Synthesizer::Engine {};

Synthesizer::Synthesizer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Synthesizer::~Synthesizer() = default;

std::unique_ptr<Synthesizer> Synthesizer::load(const std::string&, std::string& whyNot) {
    whyNot = "this build has no audio";
    return nullptr;
}

bool Synthesizer::render(const Song&, AudioFormat, MidiSink&, std::uint16_t) { return false; }

}  // namespace meldrix::cli
