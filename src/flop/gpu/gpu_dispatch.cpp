/*
 * Runs the dual dot product on the device, and the one-off uploads, through the single command
 * buffer, fence and descriptor set kept in the context's scratch, so each runs under ctx.lock.
 * gpu_dual_dot checks sizes and grows the work buffers if needed. It writes reach and params into
 * mapped memory, rebinds the descriptors, records a dispatch followed by copies into staging,
 * submits, waits and widens the floats back to doubles. Failures in recording or submitting go
 * through device_failure, which sets ctx.failed so that every later dispatch returns false at
 * once.
 */
#include <array>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "flop/gpu/gpu_context.h"

namespace tevlo {
namespace {

// Marks the context failed; the first failure says so on the console.
bool device_failure(const GpuContext& ctx, const char* what) {
    // exchange lets only the first failure print; returning false lets callers return the result
    // directly.
    if (!ctx.failed.exchange(true))
        console_errf("   [GPU] {} failed — terminal products fall back to the CPU", what);
    return false;
}

void buffer_barrier(VkCommandBuffer cb, const GpuBuffer& b, VkAccessFlags src, VkAccessFlags dst,
                    VkPipelineStageFlags from, VkPipelineStageFlags to) {
    VkBufferMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    mb.srcAccessMask = src;
    mb.dstAccessMask = dst;
    // No queue ownership transfer is needed, since the context has one queue; the barrier covers
    // the whole buffer.
    mb.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    mb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    mb.buffer = b.buffer;
    mb.offset = 0;
    mb.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, from, to, 0, 0, nullptr, 1, &mb, 0, nullptr);
}

bool begin_encoder(const GpuScratch& s) {
    // Allowed only because the command pool has the reset flag; the previous submission was waited
    // on, so the buffer is no longer pending.
    if (vkResetCommandBuffer(s.encoder, 0) != VK_SUCCESS) return false;
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(s.encoder, &bi) == VK_SUCCESS;
}

bool submit_and_wait(const GpuContext& ctx) {
    const GpuScratch& s = ctx.scratch;
    if (vkEndCommandBuffer(s.encoder) != VK_SUCCESS) return false;
    // The fence is still signalled from the previous wait and must be unsignalled before it is
    // reused.
    if (vkResetFences(ctx.device, 1, &s.done) != VK_SUCCESS) return false;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &s.encoder;
    if (vkQueueSubmit(ctx.queue, 1, &si, s.done) != VK_SUCCESS) return false;
    return wait_gpu_fence(ctx, s.done);
}

// Rewritten on every dispatch, because the side differs per call and grow_gpu_scratch may have
// replaced the work buffers; the set is idle because the last submission was waited on.
void bind_buffers(const GpuContext& ctx, const GpuMatrixSide& side) {
    const GpuScratch& s = ctx.scratch;
    const std::array<const GpuBuffer*, 6> bufs{&side.equity, &side.overlap, &s.reach,
                                               &s.eq_out,    &s.ol_out,     &s.params};
    std::array<VkDescriptorBufferInfo, 6> infos{};
    std::array<VkWriteDescriptorSet, 6> writes{};
    for (std::uint32_t i = 0; i < 6; ++i) {
        infos[i] = {bufs[i]->buffer, 0, VK_WHOLE_SIZE};
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = s.bind_group;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = i == 5 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(ctx.device, 6, writes.data(), 0, nullptr);
}

}  // namespace

bool gpu_dual_dot(const GpuContext& ctx, const GpuMatrixSide& side, std::span<const double> reach,
                  std::span<double> eq_out, std::span<double> ol_out) {
    const std::uint32_t rows = side.n_rows, cols = side.n_cols;
    // A 3 x 5 side needs 5 reach values, 3 ol_out slots, and either 0 or 3 eq_out slots.
    if (reach.size() != cols || ol_out.size() != rows || (!eq_out.empty() && eq_out.size() != rows))
        return false;
    // The shader reads rows x cols floats of each buffer; a side that claims
    // more than its buffers hold is refused rather than read out of bounds.
    const std::uint64_t need = std::uint64_t{rows} * cols * sizeof(float);
    if (side.equity.buffer == VK_NULL_HANDLE || side.overlap.buffer == VK_NULL_HANDLE || side.equity.size < need ||
        side.overlap.size < need)
        return false;
    // An empty side succeeds without touching the device, even after a failure.
    if (rows == 0) return true;

    std::lock_guard<std::mutex> guard(ctx.lock);
    // Checked under the lock, so a failure on another thread is seen before the shared buffers are
    // touched.
    if (ctx.failed.load()) return false;
    GpuScratch& s = ctx.scratch;
    if (rows > s.row_capacity || cols > s.col_capacity) {
        if (!grow_gpu_scratch(ctx, rows, cols)) return device_failure(ctx, "Growing the work buffers");
    }

    auto* r = static_cast<float*>(s.reach.mapped);
    // reach is host-write memory that stays mapped and is coherent, so these plain stores are
    // visible to the submit below; values are narrowed to float.
    for (std::uint32_t c = 0; c < cols; ++c) r[c] = static_cast<float>(reach[c]);
    const std::array<std::uint32_t, 2> params{rows, cols};
    std::memcpy(s.params.mapped, params.data(), sizeof(params));
    bind_buffers(ctx, side);

    // 100 rows give 2 groups and 400 bytes per result.
    const std::uint32_t groups = gpu_workgroup_count(rows);
    const VkDeviceSize bytes = VkDeviceSize{rows} * 4;
    if (!begin_encoder(s)) return device_failure(ctx, "Recording the dispatch");
    // One compute pass, then both results copied back to back into staging.
    if (ctx.begin_label != nullptr) {
        VkDebugUtilsLabelEXT label{};
        label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
        label.pLabelName = "dual_dot_pass";
        ctx.begin_label(s.encoder, &label);
    }
    vkCmdBindPipeline(s.encoder, VK_PIPELINE_BIND_POINT_COMPUTE, ctx.pipeline);
    vkCmdBindDescriptorSets(s.encoder, VK_PIPELINE_BIND_POINT_COMPUTE, ctx.pipeline_layout, 0, 1,
                            &s.bind_group, 0, nullptr);
    vkCmdDispatch(s.encoder, groups, 1, 1);
    if (ctx.end_label != nullptr) ctx.end_label(s.encoder);
    // Makes the shader's writes visible to the copies that follow.
    for (const GpuBuffer* b : {&s.eq_out, &s.ol_out})
        buffer_barrier(s.encoder, *b, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkBufferCopy eq_copy{0, 0, bytes};
    // ol_out lands right after eq_out: with 100 rows, eq fills bytes 0-399 and ol fills bytes
    // 400-799 of staging.
    const VkBufferCopy ol_copy{0, bytes, bytes};
    vkCmdCopyBuffer(s.encoder, s.eq_out.buffer, s.staging.buffer, 1, &eq_copy);
    vkCmdCopyBuffer(s.encoder, s.ol_out.buffer, s.staging.buffer, 1, &ol_copy);
    // Makes the copied results visible to the host reads after the fence wait.
    buffer_barrier(s.encoder, s.staging, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
    if (!submit_and_wait(ctx)) return device_failure(ctx, "The dual-dot dispatch");
    // Recorded only after a successful dispatch.
    s.last_workgroup_count = groups;

    const auto* out = static_cast<const float*>(s.staging.mapped);
    // eq_out is computed and copied even when it is not wanted; only the conversion is skipped.
    if (!eq_out.empty())
        for (std::uint32_t i = 0; i < rows; ++i) eq_out[i] = static_cast<double>(out[i]);
    for (std::uint32_t i = 0; i < rows; ++i) ol_out[i] = static_cast<double>(out[rows + i]);
    return true;
}

// Shares the dispatch encoder and fence, so the caller must hold ctx.lock; a recording failure
// here only returns false.
bool copy_to_device_buffer(const GpuContext& ctx, const GpuBuffer& src, const GpuBuffer& dst) {
    const GpuScratch& s = ctx.scratch;
    if (!begin_encoder(s)) return false;
    // At least 4 bytes are copied, so a zero-size source still gives a non-empty region, which
    // vkCmdCopyBuffer requires.
    const VkBufferCopy region{0, 0, src.size < 4 ? 4 : src.size};
    vkCmdCopyBuffer(s.encoder, src.buffer, dst.buffer, 1, &region);
    // Makes the upload visible to later compute-shader reads of dst.
    buffer_barrier(s.encoder, dst, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    return submit_and_wait(ctx);
}

}  // namespace tevlo
