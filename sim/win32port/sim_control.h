// The test-only exports of dvxcp_sim.dll (never of the shipped dvxcp.dll) that set up the
// simulated security driver and token reader behind the module's device port, and report on
// them (DvxSimPolicies and DvxSimRemember, which read and change the machine through the
// product's code, are in report_export.h). A test program (a later cpsim.exe) loads dvxcp_sim.dll, calls it once with the machine
// it wants, then drives the module through DllGetClassObject as Windows would.
//
//   std::uint32_t DVX_STDCALL DvxSimControl(const char* settings, char* report, std::uint32_t report_size);
//
// settings: null or "" leaves the simulators as they are and only reports. Otherwise lines
// NAME=VALUE (blank lines and lines starting with '#' are skipped), with the names and values of
// cpsim's machine.conf, the password in the clear:
//
//   driver=installed|absent      the security driver "\\.\DuvidOR" (default installed; none
//                                is taken for absent too)
//   edition=Software|E-Tessera|BIO|Bastion|Roamer   the driver's demo machine (default Software)
//   user=alice                   the pre-boot user (default alice)
//   password=Secret12            the pre-boot password, also on the token (default Secret12)
//   card=in|out|other            the token in its reader at the start (default in); other:
//                                another token is in the reader instead (see DvxSimCard swap)
//   auth_mode=N                  the driver's authentication mode (bits 2 password, 8 finger)
//   policy_word=N                the driver's second policy word
//   crypto_sub_status=written|untouched
//                                whether the driver writes the crypto sub-function status on
//                                success (default written; untouched: it keeps the preset)
//   oem=N                        the OEM variant byte of the driver's boot data, 0-255 (1: the
//                                Japanese OEM); default: the edition's
//   strategy=1|2|3|4             the pre-boot logon strategy (1 manual, 2 stored credential,
//                                3 certificate, 4 certificate then credentials): the single
//                                sign-on policy in the top two bits of the user policy byte, plus
//                                one; default: the edition's
//   fingers=none|one|several|zero-length|past-end|oversized
//                                the fingers the driver holds for the pre-boot user
//                                (secdrv/fingerprint_cases.h; default: the edition's, one on BIO)
//   insert_card_at=N, remove_card_at=N
//                                the card goes in / comes out just before the reader's request
//                                N (counted from this call on, as reader_requests is)
//   token=HEX                    the token as DvxSimTokenState gave it (below): put back on
//                                the machine these settings make, so a program that loads the
//                                module afresh for each logon screen keeps the token of its run
//   driver_state=HEX             the security driver as DvxSimDriverState gave it (below): put
//                                back on these settings' driver over its password=, so that
//                                such a program keeps the driver of its run (a Dorvanix password
//                                the module changed among it)
//
// Each call with settings replaces the whole simulated machine (the module's open handles on
// the old devices keep working until it closes them). "E-Tessera" and "BIO" get the demo
// token in "\\.\QRV_READER" with the pre-boot password; "Bastion" and "Roamer" carry the token's
// commands through the security driver, as cpsim's machines do.
//
// report (may be null when report_size is 0): lines NAME=VALUE, zero-terminated:
//   driver=installed|none, edition=..., driver_requests=N (controls the driver answered),
//   driver_handles=N (open now), reader=installed|through-driver|none, reader_requests=N,
//   reader_handles=N, buffers=N (buffers the module has handed over and not given back),
//   dialog_bitmaps=N (bitmaps the module's window port has made and not yet deleted: the count
//   of its GDI objects where the system's GetGuiResources answers 0, as Wine's does).
//
// Every call drops the simulators' request logs (which only the host's tests read): a program
// that keeps the module loaded for thousands of logons calls it now and then to keep them small.
//
// Answers 0; 87 (ERROR_INVALID_PARAMETER) for a line it does not know, the simulators left as
// they were and the report holding "error=" and the line's name (for a token= or driver_state=
// that does not fit the machine's token or driver: "error=token" or "error=driver_state" and no
// simulators at all, no security driver); 122 (ERROR_INSUFFICIENT_BUFFER)
// when the report does not fit (the settings are applied all the same).
//
//   std::uint32_t DVX_STDCALL DvxSimTokenState(char* state, std::uint32_t size);
//
// The token as the module has left it so far, for the token= setting of the next machine: the
// card's password value and retry counter, the contents of its files and the security driver's
// single sign-on area, as lowercase hexadecimal digits, zero-terminated. Answers the size it
// needs (with the terminator) and writes it only when size is enough; 0 on a machine without a
// token. The state holds what the card holds (the remembered accounts): the caller wipes it.
// It is the logon token's, also while another token is in the reader (card=other).
//
//   std::uint32_t DVX_STDCALL DvxSimDriverState(char* state, std::uint32_t size);
//
// The security driver as the module has left it so far, for the driver_state= setting of the
// next machine: what the module changes in the driver and a running driver keeps (the Dorvanix
// password, the earlier passwords a change may not take again, the wrong passwords its token
// commands still allow), as lowercase hexadecimal digits, zero-terminated; the sizes as
// DvxSimTokenState's; 0 on a machine without a security driver. The state holds the Dorvanix
// password in the clear, only hex-encoded: the caller keeps it in memory only and wipes it.
//
//   std::uint32_t DVX_STDCALL DvxSimCard(const char* action);
//
// The person at the reader, in the words of cpsim's script step `card` (single spaces between):
// "insert" puts the logon token in, "remove" pulls the token out, "swap" puts another token in
// its place (a stranger to the machine: its own keys for the single sign-on area, the password
// "stranger"; "insert" brings the logon token back), while the module may hold the reader open
// (the security driver's token status follows). Now, or with a second word:
//   +MS       after MS milliseconds of the real clock: made just before the first request that
//             reaches the driver or the reader, or the first call of an export, after that time
//   #N        (remove only) just before the N-th request from now that reaches the token (the
//             driver's requests on "Bastion" and "Roamer", which carry the token's commands)
//   @verify   (remove only) as the next password check reaches the token
// e.g. "swap", "remove #3", "remove @verify", "insert +250". The moves still to come go with the
// machine (the next DvxSimControl with settings). Answers 0; 87 for other words; 1168
// (ERROR_NOT_FOUND) on a machine without a token reader.
//
//   std::uint32_t DVX_STDCALL DvxSimCardPasswordIs(const char* password);
//
// Whether the token's card now checks this password (the value it keeps for the Dorvanix
// password on "E-Tessera" and "BIO"): 0 yes, 1 no; 87 for no password; 1168 on a machine without
// a token.
//
//   std::uint32_t DVX_STDCALL DvxSimHelpDesk(const char* challenge, char* response, std::uint32_t size);
//
// The help desk at a remote reset: for the challenge the module shows (32 hexadecimal digits)
// the response the administrator reads out, computed with the token's remote-reset key: 16
// upper-case hexadecimal digits, zero-terminated. Answers 0; 87 for a challenge that is not 32
// hexadecimal digits or a response buffer under 17 bytes; 1168 on a machine without a token.
//
// DVXSIM_MACHINE: when a program loads the DLL through its registration (no chance to call the
// export first), the environment variable DVXSIM_MACHINE may carry the same settings, as lines or
// as NAME=VALUE pairs separated by ';' (so a value cannot hold ';'). It is applied once, as the
// DLL is loaded and before the module's own start-up; a text the control refuses leaves the
// simulators unset (no security driver), as without the variable.
#pragma once
#include <cstdint>

#include "util/export.h"

namespace dvx::sim::win32port {

inline constexpr const char* control_export = "DvxSimControl";
// The environment variable whose settings text is applied when the DLL is loaded (see above).
inline constexpr const char* machine_variable = "DVXSIM_MACHINE";
using ControlFunction = std::uint32_t(DVX_STDCALL*)(const char* settings, char* report, std::uint32_t report_size);
inline constexpr const char* token_state_export = "DvxSimTokenState";
using TokenStateFunction = std::uint32_t(DVX_STDCALL*)(char* state, std::uint32_t size);
inline constexpr const char* driver_state_export = "DvxSimDriverState";
using DriverStateFunction = TokenStateFunction;
inline constexpr const char* card_password_export = "DvxSimCardPasswordIs";
using CardPasswordFunction = std::uint32_t(DVX_STDCALL*)(const char* password);
inline constexpr const char* card_export = "DvxSimCard";
using CardFunction = std::uint32_t(DVX_STDCALL*)(const char* action);
inline constexpr const char* help_desk_export = "DvxSimHelpDesk";
using HelpDeskFunction = std::uint32_t(DVX_STDCALL*)(const char* challenge, char* response, std::uint32_t size);

}  // namespace dvx::sim::win32port
