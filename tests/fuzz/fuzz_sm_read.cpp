// libFuzzer harness: a token reader whose every card answer comes from the fuzzer's bytes (the
// ScriptedReader of fuzz_card.h), under the protected reads of secure messaging (one piece and
// the chunked form) and the SELECT with file control information. The security driver simulator
// does the driver's DES under the session key both this harness and the seed generator know
// (fuzz_agreed.h), so a generated seed carries real cryptograms and reaches the copy-out.
//
// Input: the one-piece read's length, a third of the chunked read's total, then the answers in
// the order the commands go out (the one-piece read, each chunk, GET DATA, SELECT). Whatever the
// card answers (lengths, padding, cryptograms, status words), nothing is read or written past a
// buffer, a read that succeeds delivers exactly what was asked, and no handle is left behind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "diag/error_text.h"
#include "fuzz_agreed.h"
#include "fuzz_card.h"
#include "fuzz_setup.h"
#include "platform/host/machine.h"
#include "secdrv/secdrv_sim.h"
#include "token/card_commands.h"
#include "token/card_session.h"
#include "token/reader_channel.h"
#include "token/secure_messaging.h"
#include "token/token_state.h"

namespace {

using fuzz::fail_if;

void run_reads(std::size_t piece, std::uint32_t total) {
    using namespace dvx::token;
    CardSession session;
    fail_if(!session.open() || !session.open_driver());
    std::vector<std::uint8_t> one(piece, 0xEE);
    read_binary_sm(session.driver(), session.reader(), 0, 0, fuzz::sm_read_session_key, one);
    std::vector<std::uint8_t> all;
    if (read_binary_sm_chunked(session.driver(), session.reader(), 0, total, fuzz::sm_read_session_key, all))
        fail_if(all.size() != total);
    std::uint32_t size = 0;
    const std::uint8_t file[] = {0xCE, 0x1A};
    select_ef(session.reader().handle, session.reader().reader_id, file, &size);
    fail_if(size > 0xFFFF);
    session.end();
}

}  // namespace

int fuzz_sm_read_one(const std::uint8_t* data, std::size_t size) {
    auto& machine = dvx::host::machine();
    if (!machine.find_device(dvx::sim::secdrv::device_name))
        dvx::sim::secdrv::install(dvx::sim::secdrv::demo_config("E-Tessera"));
    fuzz::Cursor in(data, size);
    const std::size_t piece = fuzz::sm_read_piece(in.byte());
    const auto total = static_cast<std::uint32_t>(fuzz::sm_read_total(in.byte()));
    auto reader = std::make_shared<fuzz::ScriptedReader>();
    reader->begin(&in);
    machine.register_device(dvx::token::reader_device, reader);
    dvx::token::reset_token_state();
    dvx::diag::clear_error_text();
    run_reads(piece, total);
    fail_if(dvx::host::open_device_handles() != 0);
    machine.unregister_device(dvx::token::reader_device);
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    return fuzz_sm_read_one(data, size);
}
#endif
