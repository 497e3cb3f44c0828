/*
 * Opens and tears down the Vulkan compute context. open_gpu_device may check the PCI bus, then
 * creates an instance (with debug names when the loader offers them) and picks the lowest-ranked
 * physical device that has a compute queue family. It then creates the device and queue, the
 * dual-dot pipeline and the shared scratch objects, in that order, since each step uses handles
 * the previous one stored in the context. Any failure returns null, and GpuContextDeleter destroys
 * whatever was created, so it must cope with a half-built context. grow_gpu_scratch,
 * wait_gpu_fence and name_gpu_object are shared with the dispatch code, which holds ctx.lock
 * around them.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "flop/gpu/gpu_context.h"
#include "flop/gpu/gpu_shader.h"

namespace tevlo {
namespace {

// Starting row and column capacity of the work buffers: create_scratch builds them at 256 x 256,
// which gives 1024-byte reach, eq_out and ol_out buffers and a 2048-byte staging buffer. Larger
// matrices grow them on first use.
constexpr std::uint64_t kInitialCapacity = 256;

// Lower is preferred: the high-performance adapter first.
int adapter_rank(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
        // Any type not listed ranks last but still beats the initial best_rank of 99 in
        // open_gpu_device, so such a device is chosen when it is the only one with a compute
        // queue.
        default: return 4;
    }
}

// Sets family to the first queue family that offers compute with at least one queue; when none
// does, family is left untouched and false is returned.
bool has_compute_queue(VkPhysicalDevice d, std::uint32_t& family) {
    std::uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(d, &n, nullptr);
    std::vector<VkQueueFamilyProperties> fams(n);
    vkGetPhysicalDeviceQueueFamilyProperties(d, &n, fams.data());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (fams[i].queueCount > 0 && (fams[i].queueFlags & VK_QUEUE_COMPUTE_BIT)) {
            family = i;
            return true;
        }
    }
    return false;
}

bool has_debug_utils() {
    std::uint32_t n = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> ext(n);
    // Only error codes (negative) are rejected, so VK_INCOMPLETE still yields the entries written;
    // n then holds the count actually written, and the loop also stops at the vector's size.
    if (vkEnumerateInstanceExtensionProperties(nullptr, &n, ext.data()) < 0) return false;
    for (std::uint32_t i = 0; i < n && i < ext.size(); ++i)
        if (std::string(ext[i].extensionName) == VK_EXT_DEBUG_UTILS_EXTENSION_NAME) return true;
    return false;
}

// Requests API 1.0 and enables the debug-utils instance extension only when has_debug_utils found
// it, since asking for an absent extension makes instance creation fail. Returns null on any
// failure.
VkInstance create_instance(bool debug_names) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Tevlo Solver";
    app.pEngineName = "Tevlo Solver";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    const char* debug_ext = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    if (debug_names) {
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = &debug_ext;
    }
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return VK_NULL_HANDLE;
    return instance;
}

bool create_device(GpuContext& ctx) {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = ctx.queue_family;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &q;
    if (vkCreateDevice(ctx.physical, &info, nullptr, &ctx.device) != VK_SUCCESS) {
        ctx.device = VK_NULL_HANDLE;
        return false;
    }
    vkGetDeviceQueue(ctx.device, ctx.queue_family, 0, &ctx.queue);
    // Named only now, because name_gpu_object does nothing while ctx.device is null.
    name_gpu_object(ctx, VK_OBJECT_TYPE_DEVICE, ctx.device, "Tevlo Solver GPU");
    return true;
}

// Builds the shader module from the embedded SPIR-V words, then the set layout, the pipeline
// layout and the compute pipeline with entry point main. Each handle is stored in the context
// before the next step uses it, so an early false leaves the created objects for the deleter.
bool create_pipeline(GpuContext& ctx) {
    VkShaderModuleCreateInfo sm{};
    sm.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    sm.codeSize = kDualDotSpirvWords * sizeof(std::uint32_t);
    sm.pCode = kDualDotSpirv;
    if (vkCreateShaderModule(ctx.device, &sm, nullptr, &ctx.shader) != VK_SUCCESS) return false;

    // 0-2 read-only storage, 3-4 read-write storage, 5 uniform.
    std::array<VkDescriptorSetLayoutBinding, 6> b{};
    // Binding i is the i-th buffer that bind_buffers writes: equity, overlap, reach, eq_out,
    // ol_out, params. The two lists must stay in step.
    for (std::uint32_t i = 0; i < b.size(); ++i) {
        b[i].binding = i;
        b[i].descriptorType = i == 5 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        b[i].descriptorCount = 1;
        b[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo dl{};
    dl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    dl.bindingCount = static_cast<std::uint32_t>(b.size());
    dl.pBindings = b.data();
    if (vkCreateDescriptorSetLayout(ctx.device, &dl, nullptr, &ctx.bind_group_layout) != VK_SUCCESS) return false;

    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &ctx.bind_group_layout;
    if (vkCreatePipelineLayout(ctx.device, &pl, nullptr, &ctx.pipeline_layout) != VK_SUCCESS) return false;

    VkComputePipelineCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    cp.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    cp.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cp.stage.module = ctx.shader;
    cp.stage.pName = "main";
    cp.layout = ctx.pipeline_layout;
    if (vkCreateComputePipelines(ctx.device, VK_NULL_HANDLE, 1, &cp, nullptr, &ctx.pipeline) != VK_SUCCESS)
        return false;
    name_gpu_object(ctx, VK_OBJECT_TYPE_SHADER_MODULE, ctx.shader, "dual_dot_shader");
    name_gpu_object(ctx, VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, ctx.bind_group_layout, "dual_dot_layout");
    name_gpu_object(ctx, VK_OBJECT_TYPE_PIPELINE_LAYOUT, ctx.pipeline_layout, "dual_dot_pipeline_layout");
    name_gpu_object(ctx, VK_OBJECT_TYPE_PIPELINE, ctx.pipeline, "dual_dot_pipeline");
    return true;
}

// The descriptor set, command buffer and fence every dispatch reuses, and the
// work buffers at their initial sizes.
bool create_scratch(GpuContext& ctx) {
    GpuScratch& s = ctx.scratch;
    // The pool holds exactly one set of this layout, five storage descriptors and one uniform,
    // matching the bindings made in create_pipeline.
    std::array<VkDescriptorPoolSize, 2> sizes{};
    sizes[0] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5};
    sizes[1] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    VkDescriptorPoolCreateInfo dp{};
    dp.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dp.maxSets = 1;
    dp.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    dp.pPoolSizes = sizes.data();
    if (vkCreateDescriptorPool(ctx.device, &dp, nullptr, &s.descriptor_pool) != VK_SUCCESS) return false;
    VkDescriptorSetAllocateInfo da{};
    da.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    da.descriptorPool = s.descriptor_pool;
    da.descriptorSetCount = 1;
    da.pSetLayouts = &ctx.bind_group_layout;
    if (vkAllocateDescriptorSets(ctx.device, &da, &s.bind_group) != VK_SUCCESS) return false;

    VkCommandPoolCreateInfo cp{};
    cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets begin_encoder reset and re-record the single command buffer for every dispatch and
    // upload.
    cp.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    cp.queueFamilyIndex = ctx.queue_family;
    if (vkCreateCommandPool(ctx.device, &cp, nullptr, &s.command_pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ca{};
    ca.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ca.commandPool = s.command_pool;
    ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ca.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(ctx.device, &ca, &s.encoder) != VK_SUCCESS) return false;
    // Created unsignalled; submit_and_wait resets it before each submit anyway.
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(ctx.device, &fi, nullptr, &s.done) != VK_SUCCESS) return false;

    name_gpu_object(ctx, VK_OBJECT_TYPE_DESCRIPTOR_SET, s.bind_group, "dual_dot_bg");
    name_gpu_object(ctx, VK_OBJECT_TYPE_COMMAND_BUFFER, s.encoder, "dual_dot_encoder");

    // Eight bytes hold the two uint32 values {n_rows, n_cols}; host-write memory stays mapped, so
    // each dispatch can memcpy them in directly.
    if (!create_gpu_buffer(ctx.physical, ctx.device, 8,
                           VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           GpuMemory::HostWrite, "params", s.params))
        return false;
    name_gpu_buffer(ctx, s.params);
    // This first grow sets generation to 1. If it fails, open_gpu_device reports a pipeline setup
    // failure.
    return grow_gpu_scratch(ctx, kInitialCapacity, kInitialCapacity);
}

}  // namespace

void GpuContextDeleter::operator()(GpuContext* ctx) const {
    if (ctx == nullptr) return;
    if (ctx->device != VK_NULL_HANDLE) {
        // Nothing may still be executing on the device when its objects are destroyed.
        vkDeviceWaitIdle(ctx->device);
        GpuScratch& s = ctx->scratch;
        // The scratch buffers are released while the device they were created from still exists.
        s.reach = GpuBuffer{};
        s.eq_out = GpuBuffer{};
        s.ol_out = GpuBuffer{};
        s.params = GpuBuffer{};
        s.staging = GpuBuffer{};
        // The null checks let a context that failed partway through open_gpu_device be torn down;
        // the descriptor set and command buffer go with their pools.
        if (s.done) vkDestroyFence(ctx->device, s.done, nullptr);
        if (s.command_pool) vkDestroyCommandPool(ctx->device, s.command_pool, nullptr);
        if (s.descriptor_pool) vkDestroyDescriptorPool(ctx->device, s.descriptor_pool, nullptr);
        if (ctx->pipeline) vkDestroyPipeline(ctx->device, ctx->pipeline, nullptr);
        if (ctx->pipeline_layout) vkDestroyPipelineLayout(ctx->device, ctx->pipeline_layout, nullptr);
        if (ctx->bind_group_layout) vkDestroyDescriptorSetLayout(ctx->device, ctx->bind_group_layout, nullptr);
        if (ctx->shader) vkDestroyShaderModule(ctx->device, ctx->shader, nullptr);
        vkDestroyDevice(ctx->device, nullptr);
    }
    // The instance is destroyed after the device; it can exist without one when opening failed
    // early.
    if (ctx->instance != VK_NULL_HANDLE) vkDestroyInstance(ctx->instance, nullptr);
    delete ctx;
}

bool may_hold_a_gpu() {
    std::error_code ec;
    const std::filesystem::path bus = "/sys/bus/pci/devices";
    // With no PCI directory to read, a GPU is assumed to be possible.
    if (!std::filesystem::is_directory(bus, ec)) return true;
    for (const auto& dev : std::filesystem::directory_iterator(bus, ec)) {
        std::ifstream file(dev.path() / "class");
        std::string cls;
        // A class file that cannot be read also counts as a possible GPU, so doubt never hides a
        // device.
        if (!(file >> cls)) return true;
        if (cls.rfind("0x03", 0) == 0) return true;  // display controller
    }
    // A failed iteration (ec set) also answers true; only a complete scan without a display
    // controller answers false.
    return static_cast<bool>(ec);
}

GpuContextPtr open_gpu_device(GpuAdapterPolicy policy) {
    console_out("   [GPU] Initializing GPU compute (Vulkan)...");
    // AnyDevice skips the bus check and always loads the drivers.
    if (policy == GpuAdapterPolicy::DiscreteOnly && !may_hold_a_gpu()) return nullptr;
    // From here on, every early return hands the partial context to GpuContextDeleter.
    GpuContextPtr ctx(new GpuContext);
    const bool debug_names = has_debug_utils();
    ctx->instance = create_instance(debug_names);
    if (ctx->instance == VK_NULL_HANDLE) return nullptr;
    // The pointers stay null when debug utils are absent, which turns naming and pass labels into
    // no-ops.
    if (debug_names) {
        ctx->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(ctx->instance, "vkSetDebugUtilsObjectNameEXT"));
        ctx->begin_label = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(ctx->instance, "vkCmdBeginDebugUtilsLabelEXT"));
        ctx->end_label = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(ctx->instance, "vkCmdEndDebugUtilsLabelEXT"));
    }

    std::uint32_t n = 0;
    if (vkEnumeratePhysicalDevices(ctx->instance, &n, nullptr) != VK_SUCCESS || n == 0) return nullptr;
    std::vector<VkPhysicalDevice> devices(n);
    // Only errors are rejected, and the vector is then trimmed to the count actually written.
    if (vkEnumeratePhysicalDevices(ctx->instance, &n, devices.data()) < 0) return nullptr;
    devices.resize(n);

    int best_rank = 99;
    VkPhysicalDeviceProperties best_props{};
    for (VkPhysicalDevice d : devices) {
        std::uint32_t family = 0;
        if (!has_compute_queue(d, family)) continue;
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(d, &p);
        const int rank = adapter_rank(p.deviceType);
        // Strict less-than keeps the first enumerated device among those of equal rank.
        if (rank < best_rank) {
            best_rank = rank;
            best_props = p;
            ctx->physical = d;
            ctx->queue_family = family;
        }
    }
    // Still null when no device has a compute queue.
    if (ctx->physical == VK_NULL_HANDLE) return nullptr;

    const std::string name = std::string(best_props.deviceName) + " (Vulkan)";
    console_outf("   [GPU] Found: {}", name);
    // AnyDevice takes a non-discrete device without a message; DiscreteOnly refuses it.
    if (best_props.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        if (policy == GpuAdapterPolicy::DiscreteOnly) {
            console_outf("   [GPU] Skipping {} (integrated/other) — CPU path is faster", name);
            return nullptr;
        }
    } else {
        console_out("   [GPU] Discrete GPU detected, enabling GPU acceleration");
    }

    if (!create_device(*ctx)) return nullptr;
    // create_scratch needs the set layout from create_pipeline, so the order is fixed.
    if (!create_pipeline(*ctx) || !create_scratch(*ctx)) {
        console_out("   [GPU] Could not set up the compute pipeline — products run on the CPU");
        return nullptr;
    }
    console_out("   [GPU] Pipeline compiled, ready for compute");
    console_outf("   [GPU] Dispatch threshold: h×v > {}", kGpuDispatchThreshold);
    return ctx;
}

bool grow_gpu_scratch(const GpuContext& ctx, std::uint64_t rows, std::uint64_t cols) {
    GpuScratch& s = ctx.scratch;
    // Capacities never shrink: with 256 x 256 current and a side of 300 rows and 100 columns, rows
    // becomes 300 and cols stays 256.
    rows = std::max(rows, s.row_capacity);
    cols = std::max(cols, s.col_capacity);
    const VkBufferUsageFlags work = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                    VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    GpuBuffer reach, eq_out, ol_out, staging;
    // All four replacements are built into locals first, so on failure the old buffers and
    // capacities stay in place. Floats take 4 bytes, and staging holds eq_out then ol_out, hence
    // rows * 8: 300 rows give 1200-byte outputs and a 2400-byte staging buffer.
    if (!create_gpu_buffer(ctx.physical, ctx.device, cols * 4, work, GpuMemory::HostWrite, "reach", reach) ||
        !create_gpu_buffer(ctx.physical, ctx.device, rows * 4, work, GpuMemory::Device, "eq_out", eq_out) ||
        !create_gpu_buffer(ctx.physical, ctx.device, rows * 4, work, GpuMemory::Device, "ol_out", ol_out) ||
        !create_gpu_buffer(ctx.physical, ctx.device, rows * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           GpuMemory::HostRead, "staging", staging))
        return false;
    for (const GpuBuffer* b : {&reach, &eq_out, &ol_out, &staging}) name_gpu_buffer(ctx, *b);
    // The new buffers reach the descriptor set only at the next dispatch, because bind_buffers
    // rewrites it each time.
    s.reach = std::move(reach);
    s.eq_out = std::move(eq_out);
    s.ol_out = std::move(ol_out);
    s.staging = std::move(staging);
    s.row_capacity = rows;
    s.col_capacity = cols;
    // Counts every replacement, including the initial one from create_scratch.
    s.generation += 1;
    return true;
}

void name_gpu_object(const GpuContext& ctx, VkObjectType type, std::uint64_t handle, const char* label) {
    // A no-op without debug names, before the device exists, or for a null handle.
    if (ctx.set_object_name == nullptr || ctx.device == VK_NULL_HANDLE || handle == 0) return;
    VkDebugUtilsObjectNameInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = label;
    ctx.set_object_name(ctx.device, &info);
}

bool wait_gpu_fence(const GpuContext& ctx, VkFence fence) {
    // A healthy device finishes one dispatch in far less than this; past it
    // the device is treated as lost.
    constexpr std::uint64_t kFenceTimeoutNs = 60ull * 1000 * 1000 * 1000;
    // Any result other than success, including a timeout or a lost device, marks the whole context
    // failed, so later dispatches refuse at once.
    const VkResult r = vkWaitForFences(ctx.device, 1, &fence, VK_TRUE, kFenceTimeoutNs);
    if (r != VK_SUCCESS) {
        ctx.failed.store(true);
        return false;
    }
    return true;
}

GpuScratchState gpu_scratch_state(const GpuContext& ctx) {
    // The lock keeps a concurrent grow from tearing the snapshot.
    std::lock_guard<std::mutex> guard(ctx.lock);
    const GpuScratch& s = ctx.scratch;
    return {s.row_capacity, s.col_capacity, s.reach.size, s.eq_out.size, s.ol_out.size,
            s.staging.size, s.generation, s.last_workgroup_count};
}

std::uint32_t gpu_workgroup_count(std::uint32_t n_rows) {
    // Widened to 64 bits so that adding 63 to an n_rows near the uint32 maximum does not wrap; 100
    // rows give 2 groups, 64 give 1, 0 give 0.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n_rows) + 63) / 64);
}

double gpu_preupload_megabytes(std::uint64_t count, std::uint64_t h, std::uint64_t v) {
    // 16 bytes per hero-villain pair: equity and overlap floats of 4 bytes each, in both
    // orientations. One 1024 x 1024 matrix gives 16 MB.
    return static_cast<double>(count) * static_cast<double>(h) * static_cast<double>(v) * 16.0 / 1048576.0;
}

}  // namespace tevlo
