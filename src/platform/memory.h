#pragma once
// Heap blocks of the program's own: nullptr when the block cannot be had.
#include <cstddef>
#include <cstdint>

namespace kleckso {

uint8_t* GetMem(uint16_t size);
void FreeMem(uint8_t* block, uint16_t size);

// Test seam: while set, GetMem fails as if the heap were exhausted.
void SetHeapExhaustedForTest(bool exhausted);
// Bytes obtained by GetMem and not yet released with FreeMem.
std::size_t HeapInUseForTest();

} // namespace kleckso
