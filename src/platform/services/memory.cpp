#include "platform/memory.h"

#include <unistd.h>

#include <cassert>
#include <new>

#include "platform/graph.h"
#include "platform/process.h"

namespace kleckso {

namespace {
bool HeapExhausted = false;
std::size_t BytesInUse = 0;

constexpr uint8_t HeapOverflow = 203;
constexpr char OutOfMemoryLine[] = "KLECKSO! Speicher voll.";

// Kept back from the start, so that closing the graphics and writing the line have memory left.
char* Reserve = nullptr;
constexpr std::size_t ReserveSize = std::size_t{256} * 1024;
bool Ending = false;

[[noreturn]] void EndOutOfMemory() {
    if (Ending) { // the way out itself ran short: the line as it stands, and out
        const ssize_t written = write(STDOUT_FILENO, OutOfMemoryLine, sizeof OutOfMemoryLine - 1);
        static_cast<void>(written);
        _exit(HeapOverflow);
    }
    Ending = true;
    delete[] Reserve;
    Reserve = nullptr;
    CloseGraph();
    WriteLn(OutOfMemoryLine);
    Halt(HeapOverflow);
}
} // namespace

void EndOnOutOfMemory() {
    if (Reserve == nullptr) Reserve = new char[ReserveSize];
    std::set_new_handler(EndOutOfMemory);
}

uint8_t* GetMem(uint16_t size) {
    if (HeapExhausted) return nullptr;
    // A block of size 0 still gets its own address, so that FreeMem can release it. The box
    // that asked has its own way to end when there is none.
    const std::new_handler handler = std::set_new_handler(nullptr);
    uint8_t* block = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    std::set_new_handler(handler);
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
