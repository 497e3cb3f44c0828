/*
 * Wraps Vulkan buffers and memory blocks in records that free their handles on destruction and
 * hand them over on move. Buffers are created in two ways: each with its own allocation in a
 * memory type chosen by intended use, or placed in a pool of large blocks filled in order from the
 * last block. Host-visible memory is mapped for the record's lifetime. Both creators return false
 * on failure and leave out empty, and the partly built local buffer frees what it created when it
 * goes out of scope.
 */
#include "flop/gpu/gpu_buffer.h"

#include <algorithm>
#include <utility>

namespace tevlo {
namespace {

// A record with no device holds nothing; a pooled buffer (owns_memory false) destroys only its
// handle, leaving the shared memory and its mapping to the block.
void release(GpuBuffer& b) {
    if (b.device == VK_NULL_HANDLE) return;
    if (b.owns_memory && b.mapped != nullptr) vkUnmapMemory(b.device, b.memory);
    if (b.buffer != VK_NULL_HANDLE) vkDestroyBuffer(b.device, b.buffer, nullptr);
    if (b.owns_memory && b.memory != VK_NULL_HANDLE) vkFreeMemory(b.device, b.memory, nullptr);
    // Clearing the fields makes a second release do nothing.
    b.device = VK_NULL_HANDLE;
    b.buffer = VK_NULL_HANDLE;
    b.memory = VK_NULL_HANDLE;
    b.mapped = nullptr;
    b.size = 0;
}

void release(GpuMemoryBlock& m) {
    if (m.device == VK_NULL_HANDLE) return;
    if (m.mapped != nullptr) vkUnmapMemory(m.device, m.memory);
    if (m.memory != VK_NULL_HANDLE) vkFreeMemory(m.device, m.memory, nullptr);
    m.device = VK_NULL_HANDLE;
    m.memory = VK_NULL_HANDLE;
    m.mapped = nullptr;
}

// Host visible and coherent, so mapped writes need no explicit flush.
constexpr VkMemoryPropertyFlags kHostFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Large enough that a full flop solve needs few blocks, small enough that
// the device finds room for each.
constexpr std::uint64_t kPoolBlockBytes = 256ull << 20;

// The first memory type allowed by `bits` that has all of `need`, preferring
// one that also has all of `want`. -1 when none has `need`.
int pick_memory_type(const VkPhysicalDeviceMemoryProperties& props, std::uint32_t bits,
                     VkMemoryPropertyFlags need, VkMemoryPropertyFlags want) {
    // E.g. with bits 0b0110, where type 1 has only need and type 2 has need and want, the result
    // is 2; without type 2 it is 1.
    int fallback = -1;
    for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) == 0) continue;
        const VkMemoryPropertyFlags f = props.memoryTypes[i].propertyFlags;
        if ((f & need) != need) continue;
        if ((f & want) == want) return static_cast<int>(i);
        if (fallback < 0) fallback = static_cast<int>(i);
    }
    return fallback;
}

// Fills in the buffer's record and creates its handle, without memory.
bool create_buffer_handle(VkDevice device, std::uint64_t bytes, VkBufferUsageFlags usage, const char* label,
                          GpuBuffer& b) {
    b.device = device;
    b.size = bytes;
    b.label = label;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Vulkan refuses empty buffers; an empty matrix still binds a small one.
    info.size = bytes < 4 ? 4 : bytes;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &b.buffer) != VK_SUCCESS) {
        b.buffer = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

}  // namespace

// The source keeps its size, used and type but loses its handles, so its destructor frees nothing.
GpuMemoryBlock::GpuMemoryBlock(GpuMemoryBlock&& o) noexcept
    : device(std::exchange(o.device, VK_NULL_HANDLE)),
      memory(std::exchange(o.memory, VK_NULL_HANDLE)),
      mapped(std::exchange(o.mapped, nullptr)),
      size(o.size),
      used(o.used),
      type(o.type) {}

// Releases this block's own memory before taking over the source's handles.
GpuMemoryBlock& GpuMemoryBlock::operator=(GpuMemoryBlock&& o) noexcept {
    if (this != &o) {
        release(*this);
        device = std::exchange(o.device, VK_NULL_HANDLE);
        memory = std::exchange(o.memory, VK_NULL_HANDLE);
        mapped = std::exchange(o.mapped, nullptr);
        size = o.size;
        used = o.used;
        type = o.type;
    }
    return *this;
}

GpuMemoryBlock::~GpuMemoryBlock() { release(*this); }

// owns_memory is copied rather than cleared, but the source has no handles left for release to act
// on.
GpuBuffer::GpuBuffer(GpuBuffer&& o) noexcept
    : device(std::exchange(o.device, VK_NULL_HANDLE)),
      buffer(std::exchange(o.buffer, VK_NULL_HANDLE)),
      memory(std::exchange(o.memory, VK_NULL_HANDLE)),
      mapped(std::exchange(o.mapped, nullptr)),
      size(std::exchange(o.size, 0)),
      label(std::move(o.label)),
      owns_memory(o.owns_memory) {}

GpuBuffer& GpuBuffer::operator=(GpuBuffer&& o) noexcept {
    if (this != &o) {
        release(*this);
        device = std::exchange(o.device, VK_NULL_HANDLE);
        buffer = std::exchange(o.buffer, VK_NULL_HANDLE);
        memory = std::exchange(o.memory, VK_NULL_HANDLE);
        mapped = std::exchange(o.mapped, nullptr);
        size = std::exchange(o.size, 0);
        label = std::move(o.label);
        owns_memory = o.owns_memory;
    }
    return *this;
}

GpuBuffer::~GpuBuffer() { release(*this); }

bool create_gpu_buffer(VkPhysicalDevice phys, VkDevice device, std::uint64_t bytes,
                       VkBufferUsageFlags usage, GpuMemory where, const char* label, GpuBuffer& out) {
    // Resetting out first releases whatever it held, so a failure leaves it empty.
    out = GpuBuffer{};
    GpuBuffer b;
    if (!create_buffer_handle(device, bytes, usage, label, b)) return false;
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, b.buffer, &req);
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(phys, &props);

    const VkMemoryPropertyFlags host = kHostFlags;
    int type = -1;
    // Upload buffers need host-visible coherent memory and prefer it device local; readback
    // buffers prefer host cached; device buffers need nothing and prefer device local.
    switch (where) {
        case GpuMemory::HostWrite:
            type = pick_memory_type(props, req.memoryTypeBits, host, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
            break;
        case GpuMemory::HostRead:
            type = pick_memory_type(props, req.memoryTypeBits, host, VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
            break;
        case GpuMemory::Device:
            type = pick_memory_type(props, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
            break;
    }
    if (type < 0) return false;

    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // Sized by the driver's requirement, which can exceed the requested bytes.
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = static_cast<std::uint32_t>(type);
    if (vkAllocateMemory(device, &alloc, nullptr, &b.memory) != VK_SUCCESS) {
        b.memory = VK_NULL_HANDLE;
        return false;
    }
    if (vkBindBufferMemory(device, b.buffer, b.memory, 0) != VK_SUCCESS) return false;
    const VkMemoryPropertyFlags flags = props.memoryTypes[type].propertyFlags;
    // Any host-visible coherent type is mapped, even for Device buffers that landed in it; a
    // failed map fails the call only when host access was requested.
    if ((flags & host) == host) {
        if (vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped) != VK_SUCCESS) {
            b.mapped = nullptr;
            if (where != GpuMemory::Device) return false;
        }
    }
    out = std::move(b);
    return true;
}

bool create_pooled_gpu_buffer(GpuMemoryPool& pool, std::uint64_t bytes, VkBufferUsageFlags usage,
                              const char* label, GpuBuffer& out) {
    out = GpuBuffer{};
    GpuBuffer b;
    b.owns_memory = false;
    if (!create_buffer_handle(pool.device, bytes, usage, label, b)) return false;
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(pool.device, b.buffer, &req);
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(pool.physical, &props);
    // Pooled buffers require no flags and prefer device-local memory.
    const int type = pick_memory_type(props, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) return false;
    // A zero alignment is treated as 1 so the rounding below never divides by zero.
    const std::uint64_t align = req.alignment == 0 ? 1 : req.alignment;

    GpuMemoryBlock* block = nullptr;
    std::uint64_t offset = 0;
    // Only the last block is tried, and only if its memory type matches; e.g. used 1000 with
    // alignment 256 rounds the offset up to 1024.
    if (!pool.blocks.empty() && pool.blocks.back().type == static_cast<std::uint32_t>(type)) {
        GpuMemoryBlock& last = pool.blocks.back();
        offset = (last.used + align - 1) / align * align;
        if (offset + req.size <= last.size) block = &last;
    }
    if (block == nullptr) {
        GpuMemoryBlock m;
        m.device = pool.device;
        // A buffer larger than a block gets a block of its own size.
        m.size = std::max<std::uint64_t>(kPoolBlockBytes, req.size);
        m.type = static_cast<std::uint32_t>(type);
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = m.size;
        alloc.memoryTypeIndex = m.type;
        if (vkAllocateMemory(pool.device, &alloc, nullptr, &m.memory) != VK_SUCCESS) {
            m.memory = VK_NULL_HANDLE;
            return false;
        }
        // Host-visible blocks are mapped once; a failed map leaves the block usable but unmapped.
        if ((props.memoryTypes[type].propertyFlags & kHostFlags) == kHostFlags &&
            vkMapMemory(pool.device, m.memory, 0, VK_WHOLE_SIZE, 0, &m.mapped) != VK_SUCCESS)
            m.mapped = nullptr;
        pool.blocks.push_back(std::move(m));
        // The pointer is taken after the move into the vector, so it refers to the stored block.
        block = &pool.blocks.back();
        offset = 0;
    }
    // On bind failure the block's used mark is unchanged, so that space is offered to the next
    // buffer.
    if (vkBindBufferMemory(pool.device, b.buffer, block->memory, offset) != VK_SUCCESS) return false;
    block->used = offset + req.size;
    b.memory = block->memory;
    // The buffer's mapping points into the block's mapping at the buffer's own offset.
    if (block->mapped != nullptr) b.mapped = static_cast<char*>(block->mapped) + offset;
    out = std::move(b);
    return true;
}

}  // namespace tevlo
