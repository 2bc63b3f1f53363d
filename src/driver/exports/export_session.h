// The frame of the exported EC, block-cipher and hash functions: a plain handle, steps that
// each report their own failure, and a driver context that is always deleted once created.
#pragma once
#include <cstdint>
#include <span>

#include "driver/transport/channel.h"
#include "driver/transport/request_block.h"

namespace dvx::driver {

class ExportSession {
public:
    // Clears the last-error text and opens "\\.\DuvidOR".
    ExportSession();

    bool opened() const { return device_.valid(); }
    platform::Handle handle() const { return device_.get(); }
    // 0, or the first failure (the open's Windows error, a step's Windows error or status).
    std::uint32_t result() const { return result_; }

    // Sends one step. A failed send sets the last-error text with the Windows error and
    // `step_text`; a non-zero status puts the driver's message for it in front. Returns the
    // step's code (0 = success).
    std::uint32_t send(qrvsec_req& block, const char* step_text);

private:
    DeviceHandle device_;
    std::uint32_t result_ = 0;
};

enum class ContextKind { ec, bc };

std::uint32_t create_context(ExportSession& session, ContextKind kind, std::uint32_t* context);
std::uint32_t delete_context(ExportSession& session, ContextKind kind, std::uint32_t context);

// Creates a context, runs `operation(context)` and deletes the context again.
template <class Operation>
std::uint32_t in_context(ExportSession& session, ContextKind kind, Operation operation) {
    if (!session.opened()) return session.result();
    std::uint32_t context = 0;
    if (create_context(session, kind, &context) != 0) return session.result();
    operation(context);
    delete_context(session, kind, context);
    return session.result();
}

// In/out lengths: the capacity a pointer carries (0 for null) and the write-back.
inline std::uint32_t capacity_of(const std::uint32_t* length) { return length ? *length : 0; }
inline void write_back(std::uint32_t* length, std::uint32_t value) {
    if (length) *length = value;
}
inline std::span<std::uint8_t> out_span(std::uint8_t* data, std::uint32_t capacity) {
    return {data, data ? capacity : 0};
}

}  // namespace dvx::driver
