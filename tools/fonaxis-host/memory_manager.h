// The host's memory manager: malloc-based, tracking every live block.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "platform_layout.h"

class Output;

class MemoryManager : public IMemoryManager {
public:
    explicit MemoryManager(Output& output);
    ~MemoryManager();

    bool HOST_API AllocMemory(void** block, unsigned long size) override;
    // Frees only blocks this manager allocated; others are reported.
    void HOST_API FreeMemory(void** block) override;

    // For blocks handed over to the host; anything else (static text) is
    // left alone without a report.
    void releaseIfOwned(const void* block);

    std::size_t liveBlocks() const;

private:
    Output& output_;
    mutable std::mutex mutex_;
    std::unordered_set<void*> blocks_;
};
