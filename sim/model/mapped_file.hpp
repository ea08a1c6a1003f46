// Shared files mapped into memory: how the model keeps large or hot state (the NOR flash
// array, register files) where every process of one simulated system sees it at once.
#pragma once

#include <cstddef>
#include <string>

namespace zcdsim {

// The file at PATH, created when missing (with its directory, one level) and grown (sparse,
// zero-filled) when shorter than SIZE bytes, mapped shared and read-write; null when it cannot be.
void *map_shared_file(const std::string &path, std::size_t size);

}  // namespace zcdsim
