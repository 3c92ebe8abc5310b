#pragma once

#include <cstdint>
#include <span>

namespace meldrix::web {

// The crc32 a zip archive keeps of each file (zlib's crc32()): made with the file in the worker,
// so that "download all" only puts the archive together.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace meldrix::web
