#include "encoder_settings.h"

#include <stdexcept>
#include <string>

#include "decoder_state.h"

namespace zavex {

void validateSettings(const EncoderSettings& settings) {
    if (settings.runThreshold < 0 || settings.runThreshold > kMaxRunThreshold)
        throw std::invalid_argument("run threshold must be 0..9, not " + std::to_string(settings.runThreshold));
    if (settings.blockSize100k < 1 || settings.blockSize100k > kMaxBlockSize100k)
        throw std::invalid_argument("block size must be 1..20, not " + std::to_string(settings.blockSize100k));
}

}  // namespace zavex
