#pragma once

#include <cstdint>

namespace meldrix {

// The largest value a MIDI variable-length quantity carries.
inline constexpr std::int64_t MAX_VARIABLE_LENGTH = 0x0FFFFFFF;

// Writes the MIDI variable-length quantity of value into destination, most significant 7-bit
// group first, bit 7 set on every byte but the last; returns the number of bytes written (1 to 4).
// Requires: 0 <= value <= MAX_VARIABLE_LENGTH. Outside that range only the low 28 bits are
// encoded, so at most 4 bytes are ever written.
int writeVariableLength(std::int64_t value, std::uint8_t destination[4]);

}  // namespace meldrix
