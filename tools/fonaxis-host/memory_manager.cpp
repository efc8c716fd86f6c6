/*
 * Hands out malloc blocks and keeps their addresses in a set, so that a pointer can be checked
 * before it is freed. AllocMemory inserts; FreeMemory and releaseIfOwned erase first and free only
 * if the erase found the pointer. A mutex guards the set in these calls, but the destructor takes
 * no lock, so other threads must be finished with the object by then.
 */
#include "memory_manager.h"

#include <cstdlib>

#include "output.h"

MemoryManager::MemoryManager(Output& output) : output_(output) {}

// Blocks still live at exit are released without counting them again.
MemoryManager::~MemoryManager() {
    for (void* block : blocks_)
        std::free(block);
}

// A request for 0 bytes allocates 1, because malloc(0) may return null and would then look like a
// failure.
bool MemoryManager::AllocMemory(void** block, unsigned long size) {
    if (block == nullptr)
        return false;
    *block = std::malloc(size == 0 ? 1 : size);
    if (*block == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.insert(*block);
    return true;
}

void MemoryManager::FreeMemory(void** block) {
    if (block == nullptr || *block == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (blocks_.erase(*block) == 1) {
            std::free(*block);
            *block = nullptr;
            return;
        }
    }
    // By now mutex_ is released, so it is not held while Output takes its own lock. The caller's
    // pointer is left unchanged.
    output_.line("error FreeMemory: block was not allocated by the memory manager");
}

std::size_t MemoryManager::liveBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

void MemoryManager::releaseIfOwned(const void* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (blocks_.erase(const_cast<void*>(block)) == 1)
        std::free(const_cast<void*>(block));
}
