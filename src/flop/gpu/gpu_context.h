// What an open GPU context holds. Only the gpu_* sources need this; everyone
// else sees GpuContext through flop/gpu_compute.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <vulkan/vulkan_core.h>

#include "flop/gpu/gpu_buffer.h"
#include "flop/gpu/gpu_compute.h"

namespace tevlo {

// The work buffers every dispatch shares; guarded by GpuContext::lock.
struct GpuScratch {
    GpuBuffer reach;    // "reach": one float per column
    GpuBuffer eq_out;   // "eq_out": one float per row
    GpuBuffer ol_out;   // "ol_out": one float per row
    GpuBuffer params;   // "params": {n_rows, n_cols}
    GpuBuffer staging;  // "staging": eq_out then ol_out, read back by the host
    std::uint64_t row_capacity = 0;
    std::uint64_t col_capacity = 0;
    std::uint64_t generation = 0;
    std::uint32_t last_workgroup_count = 0;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSet bind_group = VK_NULL_HANDLE;  // "dual_dot_bg", rewritten per dispatch
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer encoder = VK_NULL_HANDLE;     // "dual_dot_encoder", re-recorded per dispatch
    VkFence done = VK_NULL_HANDLE;
};

struct GpuContext {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;  // "Tevlo Solver GPU"
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkShaderModule shader = VK_NULL_HANDLE;                // "dual_dot_shader"
    VkDescriptorSetLayout bind_group_layout = VK_NULL_HANDLE;  // "dual_dot_layout"
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;     // "dual_dot_pipeline_layout"
    VkPipeline pipeline = VK_NULL_HANDLE;                  // "dual_dot_pipeline"

    // Debug names for GPU debuggers; null when the loader lacks debug utils.
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;

    // Held for a whole dispatch or upload: the queue and the work buffers
    // are shared by every calling thread.
    mutable std::mutex lock;
    mutable GpuScratch scratch;
    // Set after a device failure; every later call fails at once.
    mutable std::atomic<bool> failed{false};
};

// Gives a Vulkan object its label where debug names are available.
void name_gpu_object(const GpuContext& ctx, VkObjectType type, std::uint64_t handle, const char* label);

template <typename Handle>
void name_gpu_object(const GpuContext& ctx, VkObjectType type, Handle handle, const char* label) {
    name_gpu_object(ctx, type, reinterpret_cast<std::uint64_t>(handle), label);
}

inline void name_gpu_buffer(const GpuContext& ctx, const GpuBuffer& b) {
    name_gpu_object(ctx, VK_OBJECT_TYPE_BUFFER, b.buffer, b.label.c_str());
}

// Replaces "reach", "eq_out", "ol_out" and "staging" at the given capacities
// (never smaller than the current ones). The caller holds the lock.
bool grow_gpu_scratch(const GpuContext& ctx, std::uint64_t rows, std::uint64_t cols);

// Records and runs a one-off transfer of `bytes` from a host buffer into
// `dst`, waiting for it. The caller holds the lock.
bool copy_to_device_buffer(const GpuContext& ctx, const GpuBuffer& src, const GpuBuffer& dst);

// Waits for a submitted command buffer's fence; false (and the context marked
// failed) when the device reports an error.
bool wait_gpu_fence(const GpuContext& ctx, VkFence fence);

}  // namespace tevlo
