// Exported-function frame: device, steps, contexts.
#include "driver/exports/export_session.h"

#include "diag/error_text.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/layouts/crypto_context.h"
#include "driver/transport/status_text.h"

namespace dvx::driver {

namespace {
// Offset of the context id in the request block. Create reads the new id from here and delete
// writes the id back here.
constexpr std::size_t offset_context = crypto_context_layout::context;
}  // namespace

// The error text is cleared first, so any text set later belongs to this session. If the open
// fails, result_ keeps the open's Windows error, and in_context returns it without sending a step.
ExportSession::ExportSession() {
    diag::clear_error_text();
    if (!device_.open()) {
        result_ = device_.open_error();
        diag::set_error_text_with_code(result_, "Security driver is not installed properly.");
    }
}

// Only the first non-zero code is kept in result_. A failing delete after a failed operation
// therefore leaves the operation's code as the session result, while this step's own code is still
// returned.
std::uint32_t ExportSession::send(qrvsec_req& block, const char* step_text) {
    const SendResult sent = send_direct(device_.get(), block, false);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "%s", step_text);
    } else if (sent.status != 0) {
        char message[status_text_size];
        driver_message_line(sent.status, message, sizeof message);
        // The driver's message goes in front of the text only when the lookup produced one. An
        // empty line leaves the text as it was.
        if (message[0] != '\0') diag::add_error_text_front("%s", message);
    }
    const std::uint32_t code = sent.code();
    if (result_ == 0) result_ = code;
    return code;
}

// On any failure *context is set to 0, so the caller never holds an id that was not created.
std::uint32_t create_context(ExportSession& session, ContextKind kind, std::uint32_t* context) {
    const bool ec = kind == ContextKind::ec;
    qrvsec_req block;
    block.prepare(ec ? QRVSEC_EC_CREATE_CONTEXT : QRVSEC_BC_CREATE_CONTEXT, preset_direct);
    const std::uint32_t code = session.send(block, ec ? "DeviceIOControl for EC create context function failed."
                                                      : "DeviceIOControl for BC create context function failed.");
    *context = code == 0 ? block.u32(offset_context) : 0;
    return code;
}

// The delete uses the same kind as the create. Its code reaches result_ only when no earlier step
// failed.
std::uint32_t delete_context(ExportSession& session, ContextKind kind, std::uint32_t context) {
    const bool ec = kind == ContextKind::ec;
    qrvsec_req block;
    block.prepare(ec ? QRVSEC_EC_DELETE_CONTEXT : QRVSEC_BC_DELETE_CONTEXT, preset_direct);
    block.set_u32(offset_context, context);
    return session.send(block, ec ? "DeviceIOControl for EC delete context function failed."
                                  : "DeviceIOControl for BC delete context function failed.");
}

}  // namespace dvx::driver
