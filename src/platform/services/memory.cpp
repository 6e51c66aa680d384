#include "platform/memory.h"

#include <cassert>
#include <new>

namespace kleckso {

namespace {
bool HeapExhausted = false;
std::size_t BytesInUse = 0;
} // namespace

uint8_t* GetMem(uint16_t size) {
    if (HeapExhausted) return nullptr;
    // A block of size 0 still gets its own address, so that FreeMem can release it.
    uint8_t* block = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (block != nullptr) BytesInUse += size;
    return block;
}

void FreeMem(uint8_t* block, uint16_t size) {
    if (block == nullptr) return;
    assert(BytesInUse >= size && "FreeMem of more than GetMem gave");
    BytesInUse -= size;
    delete[] block;
}

void SetHeapExhaustedForTest(bool exhausted) {
    HeapExhausted = exhausted;
}

std::size_t HeapInUseForTest() {
    return BytesInUse;
}

} // namespace kleckso
