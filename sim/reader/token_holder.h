// The person at a simulated machine's token reader, over the reader and security driver
// simulators: puts the logon token in, pulls it out, or puts another token in its place (a
// stranger to the machine: its own keys for the single sign-on area and its own password), now
// or at a request to come. cpsim's reader (tools/cpsim/token_reader.cpp) and the one of the
// test-only module dvxcp_sim.dll (sim/win32port) both move their cards through it.
#pragma once
#include <cstdint>
#include <memory>

#include "reader/card_move.h"
#include "reader/reader_sim.h"

namespace dvx::sim::reader {

// Another token of the same kind as `logon_card`: its keys of the single sign-on area changed
// (so that the challenge-response check tells it apart) and the password "stranger".
CardConfig stranger_card(const CardConfig& logon_card);

class TokenHolder {
public:
    // reader: the reader with the logon token as it is now (the stranger is made from it);
    // driver: the security driver, which reports the token's presence (null without one);
    // through_driver: the driver carries the token's commands ("Bastion", "Roamer").
    TokenHolder(std::shared_ptr<ReaderSim> reader, secdrv::SecurityDriver* driver, bool through_driver);

    // insert puts the logon token in (taking the stranger out), swap the stranger (taking the
    // logon token out), remove pulls out whichever is in.
    void move_now(CardAction action);
    // The token is pulled out just before the `ahead`-th request from now that reaches it (the
    // driver's requests where the driver carries the token's commands); 0 counts as 1.
    void remove_before_request(std::uint64_t ahead);
    // The token is pulled out as the next password check reaches it.
    void remove_at_password_check();
    // The card goes in (insert) or comes out (remove) just before the reader's request `number`
    // (counted since the reader was made).
    void move_at_reader_request(std::uint64_t number, CardAction action);

    // The logon token's card, in the reader or not.
    const CardConfig& logon_card() const;
    bool stranger_in() const { return stranger_in_; }
    ReaderSim& reader() const { return *reader_; }
    bool through_driver() const { return through_driver_; }

private:
    void set_present(bool present);
    void mark_stranger(bool stranger);

    std::shared_ptr<ReaderSim> reader_;
    secdrv::SecurityDriver* driver_;
    bool through_driver_;
    CardConfig other_card_;  // the card not in the reader: the logon token's while the stranger is in
    bool stranger_in_ = false;
};

}  // namespace dvx::sim::reader
