// The cycles of a long life inside the logon process, through the module's COM surface only, as
// the logon user interface drives it: the module stays loaded while each cycle logs on, locks and
// unlocks the session (on a token edition pulling the token out and putting it back while the
// lock screen shows the tile), changes the Windows password every tenth cycle and opens the
// password prompt with the machine's custom logo. Shared by the Wine driver of dvxcp_sim.dll
// (tests/win32/soak_main.cpp) and the host's soak (soak_test.cpp); what differs between them
// (where the class factory comes from, COM's task memory, the token's reader, the dialog and
// the tile's bitmap) is behind SoakPort, which names no type of COM's or Windows' (the Wine
// driver has windows.h, whose macros the module's COM declarations cannot sit beside).
#pragma once
#include <cstdint>
#include <string>

namespace dvx::soak {

class SoakPort {
public:
    virtual ~SoakPort() = default;
    // DllGetClassObject (clsid and iid: GUIDs); its HRESULT.
    virtual std::int32_t get_class_object(const void* clsid, const void* iid, void** object) = 0;
    // CoTaskMemFree of what the module handed over.
    virtual void free_task_memory(void* block) = 0;
    // DeleteObject of a bitmap the tile handed over (GetBitmapValue gives the caller a copy).
    virtual void delete_bitmap(void* bitmap) = 0;
    // Whether the machine has a token reader to pull the token out of.
    virtual bool has_token() const = 0;
    // The person at the reader: the logon token out (false) or back in (true); "" or why not.
    virtual std::string move_token(bool in) = 0;
    // Opens the module's password prompt with the custom logo and cancels it; "" or what failed.
    virtual std::string dialog_with_logo() = 0;
};

struct SoakAccount {
    std::u16string user;               // "DOMAIN\user" as typed at logon and at a change
    std::u16string dorvanix_password;  // the pre-boot password, typed at unlock
    std::u16string windows_password;   // the Windows password, typed at logon; changed every tenth cycle
};

// Every tenth cycle (cycle % 10 == 9) changes the Windows password.
inline bool changes_password(std::uint64_t cycle) { return cycle % 10 == 9; }

class SoakCycles {
public:
    SoakCycles(SoakPort& port, SoakAccount account) : port_(port), account_(std::move(account)) {}
    // Runs cycle number `cycle` (from 0): "" when every step ended as the logon screen expects,
    // else the step and what it got.
    std::string run(std::uint64_t cycle);
    const SoakAccount& account() const { return account_; }

private:
    SoakPort& port_;
    SoakAccount account_;
};

}  // namespace dvx::soak
