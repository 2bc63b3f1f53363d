// Global memory: the blocks that a BioAPI framework and its sensor module take through the
// memory functions the application hands them. On Windows these are GlobalAlloc blocks, which a
// module may size, resize or free with the Global functions itself.
#pragma once
#include <cstdint>

namespace dvx::platform {

// A zero-filled fixed block (GPTR); null when there is no memory.
void* global_alloc_zeroed(std::uint32_t size);
// The block resized; it may move (GMEM_MOVEABLE). Null on failure, the block then unchanged.
void* global_realloc(void* block, std::uint32_t size);
void global_free(void* block);

}  // namespace dvx::platform
