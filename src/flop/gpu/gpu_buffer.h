// A Vulkan buffer with its own memory, freed when the record is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace tevlo {

struct GpuBuffer {
    VkDevice device = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;  // host-visible buffers stay mapped for their life
    std::uint64_t size = 0;  // bytes asked for
    std::string label;
    bool owns_memory = true;  // false: bound into a GpuMemoryPool block

    GpuBuffer() = default;
    GpuBuffer(GpuBuffer&& o) noexcept;
    GpuBuffer& operator=(GpuBuffer&& o) noexcept;
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;
    ~GpuBuffer();
};

// Where a buffer's memory should live.
enum class GpuMemory {
    HostWrite,  // the host writes it, the device reads it: mapped, coherent
    HostRead,   // the device writes it, the host reads it: mapped, coherent
    Device,     // device-local when there is such memory; mapped when also host-visible
};

// A buffer of `bytes` (at least 4) with `usage`; false on failure, `out` left
// empty.
bool create_gpu_buffer(VkPhysicalDevice phys, VkDevice device, std::uint64_t bytes,
                       VkBufferUsageFlags usage, GpuMemory where, const char* label, GpuBuffer& out);

// One device allocation that many read-only buffers are bound into.
struct GpuMemoryBlock {
    VkDevice device = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    std::uint32_t type = 0;

    GpuMemoryBlock() = default;
    GpuMemoryBlock(GpuMemoryBlock&& o) noexcept;
    GpuMemoryBlock& operator=(GpuMemoryBlock&& o) noexcept;
    GpuMemoryBlock(const GpuMemoryBlock&) = delete;
    GpuMemoryBlock& operator=(const GpuMemoryBlock&) = delete;
    ~GpuMemoryBlock();
};

// Blocks of device memory for the thousands of matrix buffers of a solve, so
// that they need a handful of allocations (devices limit the count). Drop
// every buffer bound into the pool before the pool.
struct GpuMemoryPool {
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::vector<GpuMemoryBlock> blocks;
};

// As create_gpu_buffer with GpuMemory::Device, bound into a block of `pool`.
bool create_pooled_gpu_buffer(GpuMemoryPool& pool, std::uint64_t bytes, VkBufferUsageFlags usage,
                              const char* label, GpuBuffer& out);

}  // namespace tevlo
