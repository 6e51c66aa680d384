#pragma once
// Heap blocks of the program's own: nullptr when the block cannot be had. Memory running out
// elsewhere ends the program.
#include <cstddef>
#include <cstdint>

namespace kleckso {

uint8_t* GetMem(uint16_t size);
void FreeMem(uint8_t* block, uint16_t size);

// From now on an allocation that fails anywhere ends the program as an exhausted heap does: back
// in text mode, the out-of-memory line on the console, exit code 203.
void EndOnOutOfMemory();

// Test seam: while set, GetMem fails as if the heap were exhausted.
void SetHeapExhaustedForTest(bool exhausted);
// Bytes obtained by GetMem and not yet released with FreeMem.
std::size_t HeapInUseForTest();

} // namespace kleckso
