// The token reader of cpsim's machine: on "E-Tessera" and "BIO" a reader under "\\.\QRV_READER",
// on "Bastion" and "Roamer" the same card reached through the security driver. A card is in the
// reader unless --no-card says otherwise; script steps put it in or pull it out at a reader
// request of the run.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace dvx::sim::secdrv {
struct Config;
class SecurityDriver;
}  // namespace dvx::sim::secdrv

namespace cpsim {

struct Options;

// Takes the token options (--card, --no-card, --insert-card-at N, --remove-card-at N);
// `next` hands out the option's value. False when `option` is not one of them.
template <class Next>
bool parse_token_option(const std::string& option, Next&& next, std::map<std::string, std::string>* steps);

// Keeps --card/--no-card in the machine's settings and lists the steps for this run.
void apply_token_options(const std::map<std::string, std::string>& steps, std::map<std::string, std::string>* settings);
// Before the driver is installed: the card's keys go to the driver.
void prepare_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::Config& config);
// After: the reader (and its card) for the token editions.
void install_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::SecurityDriver& driver);

// A run's token lives as long as the run. A report made right after it in the same process
// reads the token as the run left it: this keeps it (the logon token's card, the single sign-on
// area the driver keeps for it) for the next install, which takes it instead of a new one.
void keep_token_as_left();
// Whether the logon token's card now checks this password (false without a card reader of its
// own, as on "Bastion" and "Roamer", where the driver checks the password).
bool card_password_is(const std::string& password);

// The `card` step of a script: insert (the logon token), remove, or swap (another token in
// its place), now, after +MS milliseconds of the virtual clock, or (remove only) just before the
// N-th request (#N) from now that reaches the token or as the next password check reaches it
// (@verify). check_card_step says what is wrong with the
// words ("" when nothing); run_card_step does it ("" or why it cannot).
std::string check_card_step(const std::vector<std::string>& words);
std::string run_card_step(const std::vector<std::string>& words);
bool has_token_reader();

// What the help desk reads out for a remote-reset challenge (32 hexadecimal digits): the answer
// computed with the administrator's key of the logon token; "" without a token reader.
std::string help_desk_response(const std::string& challenge);

extern const char* const token_usage;

template <class Next>
bool parse_token_option(const std::string& option, Next&& next, std::map<std::string, std::string>* steps) {
    if (option == "--card" || option == "--no-card") {
        (*steps)["card"] = option == "--card" ? "in" : "out";
        return true;
    }
    if (option == "--insert-card-at" || option == "--remove-card-at") {
        std::string n;
        if (!next(&n)) return false;
        (*steps)[option == "--insert-card-at" ? "insert_at" : "remove_at"] = n;
        return true;
    }
    return false;
}

}  // namespace cpsim
