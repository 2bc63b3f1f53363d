// The tile through its COM interface: layouts, typing, the stored accounts, the packed requests
// Windows gets, and Windows' verdict, including the expired-password cycle.
#include <span>

#include "dialogs/password_dialogs.h"
#include "logon/default_user.h"
#include "logon/password_check.h"
#include "logon/password_state.h"
#include "logon/stored_credential.h"
#include "platform/host/protected_password.h"
#include "provider/credential.h"
#include "provider/usage_scenario.h"
#include "tile_fixture.h"
#include "util/byte_cursor.h"

namespace tile_test {
namespace {

using dvx::util::ByteReader;

// A counted string of a packed request header: byte length, maximum length and the byte offset of
// its UTF-16 text.
struct Counted {
    std::uint16_t length, maximum;
    std::uint32_t offset;
};

// Reads eight bytes, little-endian, in header order, advancing the reader.
Counted counted(ByteReader& r) {
    Counted c{};
    c.length = r.le16();
    c.maximum = r.le16();
    c.offset = r.le32();
    return c;
}

// Reads from the start of the whole serialization, not from the header reader, skipping to the
// offset. Halving the byte length gives characters: 10 bytes for "alice" give 5.
std::u16string text_at(const Serialized& s, const Counted& c) {
    ByteReader r(std::span<const std::uint8_t>(s.s.rgbSerialization, s.s.cbSerialization));
    r.skip(c.offset);
    return r.utf16le(c.length / 2u);
}

struct LogonRequest {
    std::uint32_t type = 0;
    Counted domain{}, user{}, password{};
};

// Reads only the type and the first three counted strings, which sit at the same places in logon
// and unlock requests; the bytes after them are not read.
LogonRequest read_logon(const Serialized& s) {
    ByteReader r(std::span<const std::uint8_t>(s.s.rgbSerialization, s.s.cbSerialization));
    LogonRequest q;
    q.type = r.le32();
    q.domain = counted(r);
    q.user = counted(r);
    q.password = counted(r);
    return q;
}

// A text that cannot be unprotected becomes a marker, so a password packed unprotected fails the
// comparison and shows up in the message.
std::u16string unprotected(const std::u16string& text) {
    auto plain = dvx::host::unprotect_password(text);
    return plain ? *plain : u"<not protected>";
}

TEST_F(TileTest, ProviderOffersOneTileWithTheScenarioLayout) {
    offer(CPUS_LOGON);
    // Preset so the test can see the provider overwrite count and auto_logon.
    DWORD count = 0, def = 9;
    BOOL auto_logon = 1;
    EXPECT_EQ(S_OK, provider->GetCredentialCount(&count, &def, &auto_logon));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0, auto_logon);
    EXPECT_EQ(u"How do I log on to another domain?", string_value(9));
    EXPECT_EQ(u"Dorvanix", string_value(1));
    EXPECT_EQ(u"Submit", string_value(5));
    // The unlock scenario is served only once the session user is remembered, so that is set up
    // before offering it.
    unlock_ready();
    offer(CPUS_UNLOCK_WORKSTATION);
    // Field 9 is on the logon layout but not on the unlock one, so reading it there is refused.
    EXPECT_EQ(u"<E>", string_value(9));
    EXPECT_EQ(u"Single Sign On", string_value(1));
}

TEST_F(TileTest, SubmitButtonSitsWhereTheLayoutSays) {
    DWORD adjacent = 0;
    offer(CPUS_LOGON);
    EXPECT_EQ(S_OK, tile->GetSubmitButtonValue(5, &adjacent));
    EXPECT_EQ(4u, adjacent);
    // Field 4 is not a submit button, and a null out pointer is refused too.
    EXPECT_EQ(E_INVALIDARG, tile->GetSubmitButtonValue(4, &adjacent));
    EXPECT_EQ(E_INVALIDARG, tile->GetSubmitButtonValue(5, nullptr));
    offer(CPUS_CHANGE_PASSWORD);
    EXPECT_EQ(S_OK, tile->GetSubmitButtonValue(7, &adjacent));
    EXPECT_EQ(6u, adjacent);
    unlock_ready();
    offer(CPUS_UNLOCK_WORKSTATION);
    // On unlock the button beside the Dorvanix password (4) moves beside field 7 once the Windows
    // password is required. The flag is read at call time, so no new offer is needed.
    EXPECT_EQ(S_OK, tile->GetSubmitButtonValue(0, &adjacent));
    EXPECT_EQ(4u, adjacent);
    flags().windows_password_required = 1;
    EXPECT_EQ(S_OK, tile->GetSubmitButtonValue(0, &adjacent));
    EXPECT_EQ(7u, adjacent);
}

TEST_F(TileTest, ChoosingAccountsAndTypingOverThem) {
    remember(u"bob", u"Bob-pass1");
    remember(u"carol", u"Carol-pass1", u"CORP");
    offer(CPUS_LOGON);
    DWORD count = 0, selected = 9;
    // Index 0 is "Manual logon" and each remembered account adds one, giving 3 for bob and carol.
    // Index 3 is out of range, and field 7 is not a combo box.
    EXPECT_EQ(S_OK, tile->GetComboBoxValueCount(8, &count, &selected));
    EXPECT_EQ(3u, count);
    PWSTR item = nullptr;
    ASSERT_EQ(S_OK, tile->GetComboBoxValueAt(8, 0, &item));
    EXPECT_EQ(std::u16string(u"Manual logon"), item);
    dvx::platform::task_mem_free(item);
    EXPECT_EQ(E_INVALIDARG, tile->GetComboBoxValueAt(8, 3, &item));
    EXPECT_EQ(E_INVALIDARG, tile->GetComboBoxValueAt(7, 0, &item));

    // Account 1 is the newest: carol.
    flags().need_authentication = 0;
    EXPECT_EQ(S_OK, tile->SetComboBoxSelectedValue(8, 1));
    EXPECT_EQ(u"CORP\\carol", string_value(3));
    EXPECT_EQ(u"Carol-pass1", string_value(4));
    ASSERT_NE(nullptr, dvx::logon::kept_secret());
    EXPECT_EQ(1u, flags().need_authentication);

    // The interface echoes the name, then the user types over it: the password goes.
    flags().need_authentication = 0;
    // The first call is the screen's echo of the name the tile filled, which must not count as
    // typing. Only the second call, with a different name, clears the password on screen and drops
    // the kept secret.
    type(3, u"CORP\\carol");
    type(3, u"CORP\\carl");
    EXPECT_EQ(u"", events.strings[4]);
    EXPECT_EQ(nullptr, dvx::logon::kept_secret());
    EXPECT_EQ(1u, flags().need_authentication);

    EXPECT_EQ(S_OK, tile->SetComboBoxSelectedValue(8, 2));
    // Going back to index 0, manual logon, empties both fields. Field 3 is not a combo box and is
    // refused.
    EXPECT_EQ(S_OK, tile->SetComboBoxSelectedValue(8, 0));
    EXPECT_EQ(u"", string_value(3));
    EXPECT_EQ(u"", string_value(4));
    EXPECT_EQ(nullptr, dvx::logon::kept_secret());
    EXPECT_EQ(E_INVALIDARG, tile->SetComboBoxSelectedValue(3, 0));
}

TEST_F(TileTest, UnlockWithTheFingerOnlyHidesThePassword) {
    // The driver policy and one fingerprint record are set before the tile is offered. With them,
    // selecting the unlock tile hides password field 4, shows field 5 and puts the submit button
    // beside 5.
    drv->config().policy_word1 = 2u << 29;
    drv->config().fingerprint_data = sim::make_fingerprint_data({{1, 2, 3, 4}});
    remember(u"alice", u"Win-pass1");
    dvx::host::machine().set_session_user(u"alice", u"PC1");
    offer(CPUS_UNLOCK_WORKSTATION);
    select();
    EXPECT_EQ(CPFS_HIDDEN, events.states[4]);
    EXPECT_EQ(CPFS_DISPLAY_IN_SELECTED_TILE, events.states[5]);
    EXPECT_EQ(5u, events.submit_adjacent);
}

TEST_F(TileTest, LogonPageFocusAndChangePageFields) {
    offer(CPUS_LOGON);
    select();
    EXPECT_EQ(CPFIS_FOCUSED, events.interactive[3]);  // no default user yet
    EXPECT_EQ(CPFS_HIDDEN, events.states[13]);
    EXPECT_EQ(4u, events.submit_adjacent);
    // A pending change turns the next selection into the change page: field 13 is shown, the name
    // is hidden, focus goes to 15 and the button moves beside 16. Deselecting clears the pending
    // change.
    flags().password_must_change = 1;
    select();
    EXPECT_EQ(CPFS_DISPLAY_IN_SELECTED_TILE, events.states[13]);
    EXPECT_EQ(CPFS_HIDDEN, events.states[3]);
    EXPECT_EQ(16u, events.submit_adjacent);
    EXPECT_EQ(CPFIS_FOCUSED, events.interactive[15]);
    EXPECT_EQ(S_OK, tile->SetDeselected());
    EXPECT_EQ(0u, flags().password_must_change);
}

// The first selection after a reboot asks the logon-as dialog: its countdown logs on with the
// remembered account; a dialog that does not come up leaves the user to log on by hand.
TEST_F(TileTest, AutomaticLogonAfterRebootThroughTheLogonAsDialog) {
    remember(u"alice", u"Win-pass1");
    offer(CPUS_LOGON);
    // Set after the offer and before the selection, which is where the dialog is asked for. select
    // returns 1 when the countdown logs on, with the remembered account chosen at combo index 1.
    dvx::module::module_state().after_reboot_flag = 1;
    EXPECT_EQ(1, select());
    DWORD count = 0, selected = 0;
    EXPECT_EQ(S_OK, tile->GetComboBoxValueCount(8, &count, &selected));
    EXPECT_EQ(1u, selected);
    EXPECT_EQ(u"alice", string_value(3));
    EXPECT_TRUE(log_has("  Auto logon: 1"));

    offer(CPUS_LOGON);
    dvx::module::module_state().after_reboot_flag = 1;
    // Template 104 is made unavailable, so the dialog cannot come up. The flag is cleared anyway,
    // so the next selection does not ask again.
    dvx::host::ui_model().missing_templates.insert(104);
    EXPECT_EQ(0, select());
    EXPECT_EQ(0u, dvx::module::module_state().after_reboot_flag);
    EXPECT_EQ(0, select());  // later selections do not ask again
}

// The first logon after installing has no account to choose: the logon-as dialog is not shown
// with an empty list, and the user logs on by hand.
TEST_F(TileTest, NoLogonAsDialogWithoutARememberedAccount) {
    offer(CPUS_LOGON);
    dvx::module::module_state().after_reboot_flag = 1;
    // With no account remembered, the dialog is neither created nor closed. The flag is still
    // cleared, and the name field gets focus for a manual logon.
    EXPECT_EQ(0, select());
    EXPECT_EQ(0u, dvx::host::ui_model().closed.count(104));
    EXPECT_EQ(nullptr, dvx::host::ui_model().find_template(104));
    EXPECT_EQ(0u, dvx::module::module_state().after_reboot_flag);
    EXPECT_TRUE(log_has("  Auto logon: 0"));
    EXPECT_EQ(CPFIS_FOCUSED, events.interactive[3]);
}

// Serialization -------------------------------------------------------------------------------

TEST_F(TileTest, LogonPacksDomainUserAndProtectedPassword) {
    offer(CPUS_LOGON);
    // A name with a backslash is split into domain "dom" and user "alice".
    type(3, u"dom\\alice");
    type(4, u"Pass-word7");
    // Cleared so the tile skips the Dorvanix password check; the log line and the empty UI
    // transcript show it was bypassed without any dialog.
    flags().need_authentication = 0;
    Serialized s;
    serialize(s);
    ASSERT_EQ(S_OK, s.hr);
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, s.response);
    EXPECT_TRUE(s.s.clsidCredentialProvider == CLSID_DorvanixProvider);
    const LogonRequest q = read_logon(s);
    // The protected password's length is not known ahead, so it is read from the header. The size
    // is then 36 + 6 for "dom" + 10 for "alice" + 2n, so n = 40 would give 132.
    const std::size_t n = q.password.length / 2u;
    EXPECT_EQ(36u + 6u + 10u + 2u * n, s.s.cbSerialization);
    EXPECT_EQ(2u, q.type);
    EXPECT_EQ(36u, q.domain.offset);
    EXPECT_EQ(42u, q.user.offset);
    EXPECT_EQ(52u, q.password.offset);
    EXPECT_EQ(u"dom", text_at(s, q.domain));
    EXPECT_EQ(u"alice", text_at(s, q.user));
    EXPECT_EQ(u"Pass-word7", unprotected(text_at(s, q.password)));
    EXPECT_TRUE(log_has("Bypass authentication."));
    EXPECT_TRUE(dvx::host::ui_model().transcript.empty());
}

TEST_F(TileTest, UnlockWithTypedWindowsPasswordPacksAnUnlockRequest) {
    remember(u"alice", u"Win-pass1");
    dvx::host::machine().set_session_user(u"alice", u"PC1");
    offer(CPUS_UNLOCK_WORKSTATION);
    // With the Windows password required, name and password come from fields 6 and 7 instead of
    // the stored account. The request has type 7, with the same offsets as a logon.
    flags().windows_password_required = 1;
    type(6, u"dom\\alice");
    type(7, u"Typed-pass9");
    Serialized s;
    serialize(s);
    ASSERT_EQ(S_OK, s.hr);
    const LogonRequest q = read_logon(s);
    EXPECT_EQ(7u, q.type);
    EXPECT_EQ(36u, q.domain.offset);
    EXPECT_EQ(42u, q.user.offset);
    EXPECT_EQ(52u, q.password.offset);
    EXPECT_EQ(u"Typed-pass9", unprotected(text_at(s, q.password)));
    EXPECT_FALSE(log_has("pwzProtectedPassword"));
}

TEST_F(TileTest, UnlockChecksTheDorvanixPasswordFirst) {
    dvx::host::machine().set_session_user(u"alice", u"PC1");
    remember(u"alice", u"Win-pass1");
    offer(CPUS_UNLOCK_WORKSTATION);
    // Authentication is needed here, so field 4 is checked against the driver's password from the
    // fixture's config. A wrong one ends the call unfinished, with nothing packed.
    type(4, u"wrong");
    Serialized bad;
    serialize(bad);
    EXPECT_EQ(S_OK, bad.hr);
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, bad.response);
    EXPECT_EQ(nullptr, bad.s.rgbSerialization);  // nothing with a password in it
    type(4, u"Secret12");
    Serialized good;
    serialize(good);
    ASSERT_EQ(S_OK, good.hr);
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, good.response);
    // Once the Dorvanix password matches, the request carries the stored Windows password, not the
    // text typed into field 4.
    EXPECT_EQ(u"Win-pass1", unprotected(text_at(good, read_logon(good).password)));
}

TEST_F(TileTest, ChangePasswordRequestWithAnEmptyDomain) {
    offer(CPUS_CHANGE_PASSWORD);
    // A name with @ is not split: it goes whole into the account, with an empty domain.
    type(3, u"bob@dvx");
    type(4, u"Old-pw1");
    type(5, u"New-pass2");
    type(6, u"New-pass2");
    Serialized s;
    serialize(s);
    ASSERT_EQ(S_OK, s.hr);
    ByteReader r(std::span<const std::uint8_t>(s.s.rgbSerialization, s.s.cbSerialization));
    EXPECT_EQ(7u, r.le32());
    const Counted domain = counted(r), account = counted(r), old_pw = counted(r), new_pw = counted(r);
    EXPECT_EQ(1u, r.u8());
    EXPECT_EQ(0u, domain.length);
    EXPECT_EQ(40u, domain.offset);
    EXPECT_EQ(40u, account.offset);
    // The size is 40 header bytes, then "bob@dvx" as 7 characters (14 bytes), then both password
    // texts back to back.
    EXPECT_EQ(40u + 14u + old_pw.length + new_pw.length, s.s.cbSerialization);
    EXPECT_EQ(u"bob@dvx", text_at(s, account));
    EXPECT_EQ(u"Old-pw1", unprotected(text_at(s, old_pw)));
    EXPECT_EQ(u"New-pass2", unprotected(text_at(s, new_pw)));
}

TEST_F(TileTest, MismatchedNewPasswordsAreRetyped) {
    offer(CPUS_CHANGE_PASSWORD);
    type(3, u"bob");
    type(5, u"New-pass2");
    type(6, u"New-pass3");
    Serialized s;
    serialize(s);
    EXPECT_EQ(S_OK, s.hr);
    // Nothing is sent. One message box appears, and the tile empties both new-password boxes and
    // tells the screen so.
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, s.response);
    EXPECT_EQ(u"", string_value(5));
    EXPECT_EQ(1u, dvx::host::ui_model().message_boxes.size());
    // The screen is told too: it shows the boxes empty for the user to retype.
    for (DWORD id : {5u, 6u}) {
        ASSERT_EQ(1u, events.strings.count(id)) << id;
        EXPECT_EQ(u"", events.strings[id]) << id;
        EXPECT_EQ(u"", string_value(id)) << id;
    }
}

TEST_F(TileTest, NoTileToGiveLeavesTheCallerNull) {
    // Preset to a non-null pointer so the test sees the refused call write null.
    ICredentialProviderCredential* out = reinterpret_cast<ICredentialProviderCredential*>(&events);
    EXPECT_EQ(E_INVALIDARG, provider->GetCredentialAt(0, &out));  // no scenario set: no tile
    EXPECT_EQ(nullptr, out);
    offer(CPUS_LOGON);
    out = reinterpret_cast<ICredentialProviderCredential*>(&events);
    // Once a scenario is set, index 0 is the only tile.
    EXPECT_EQ(E_INVALIDARG, provider->GetCredentialAt(1, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(TileTest, ProtectedPasswordsAreNotProtectedTwiceAndCreduiNeverProtects) {
    offer(CPUS_LOGON);
    type(3, u"alice");
    // Typed in already protected form, the password is packed as is and not protected a second
    // time.
    const std::u16string once = dvx::host::protect_password(u"Pass-word7");
    type(4, once.c_str());
    flags().need_authentication = 0;
    Serialized s;
    serialize(s);
    ASSERT_EQ(S_OK, s.hr);
    EXPECT_EQ(once, text_at(s, read_logon(s).password));

    // The credential prompt gets the password as typed.
    auto* prompt = new dvx::provider::MyCredential();
    dvx::provider::set_usage_scenario(CPUS_CREDUI);
    ASSERT_EQ(S_OK, prompt->Initialize(CPUS_CREDUI, dvx::provider::field_descriptors(CPUS_CREDUI),
                                       dvx::provider::initial_field_states(CPUS_CREDUI)));
    EXPECT_EQ(S_OK, prompt->SetStringValue(3, u"alice"));
    EXPECT_EQ(S_OK, prompt->SetStringValue(4, u"Plain-pw1"));
    Serialized c;
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    c.hr = prompt->GetSerialization(&c.response, &c.s, &text, &icon);
    ASSERT_EQ(S_OK, c.hr);
    // Type 2, as for a logon, with the password packed exactly as typed.
    EXPECT_EQ(2u, read_logon(c).type);
    EXPECT_EQ(u"Plain-pw1", text_at(c, read_logon(c).password));
    prompt->Release();
}

TEST_F(TileTest, AutoLogonValueIsGoneAfterEveryCall) {
    offer(CPUS_LOGON);
    type(3, u"alice");
    // Two rounds: the first with user alice, the second with the empty user typed at the end of
    // the first.
    for (int round = 0; round < 2; ++round) {
        // Written before each call; after the call the value must be gone, whatever the outcome.
        registry().set_dword(hkey_local_machine, provider_key, "AutoLogon", 1);
        Serialized s;
        serialize(s);
        EXPECT_FALSE(provider_value_exists("AutoLogon"));
        type(3, u"");  // the split of an empty user still ends the call the same way
    }
}

TEST_F(TileTest, TooLongTypedWindowsPasswordIsRefused) {
    unlock_ready();
    offer(CPUS_UNLOCK_WORKSTATION);
    flags().windows_password_required = 1;
    type(6, u"alice");
    const std::u16string long_pw(300, u'w');
    // A 300-character Windows password is refused: the call ends unfinished, packs nothing and
    // shows one message box.
    type(7, long_pw.c_str());
    Serialized s;
    serialize(s);
    EXPECT_EQ(S_OK, s.hr);
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, s.response);
    EXPECT_EQ(nullptr, s.s.rgbSerialization);
    ASSERT_EQ(1u, dvx::host::ui_model().message_boxes.size());
}

// A name whose domain or user does not fit its buffer ends the call with the split's error:
// no request, and nothing of the name kept as the credential or the default user.
TEST_F(TileTest, NameThatDoesNotSplitEndsTheCallWithItsError) {
    struct Case {
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
        DWORD name_field, password_field;
        std::u16string name;
    };
    // A 600-character user after "CORP\", a 300-character domain before "\alice", and the long
    // user again on the unlock path with the Windows password required.
    const Case cases[] = {
        {CPUS_LOGON, 3, 4, u"CORP\\" + std::u16string(600, u'x')},
        {CPUS_LOGON, 3, 4, std::u16string(300, u'd') + u"\\alice"},
        {CPUS_UNLOCK_WORKSTATION, 6, 7, u"CORP\\" + std::u16string(600, u'x')},
    };
    // Set once before the loop; the unlock case needs the session user remembered.
    unlock_ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scenario " << c.cpus << ", name of " << c.name.size());
        offer(c.cpus);
        if (c.cpus == CPUS_UNLOCK_WORKSTATION) flags().windows_password_required = 1;
        type(c.name_field, c.name.c_str());
        type(c.password_field, u"Pass-word7");
        flags().need_authentication = 0;
        Serialized s;
        serialize(s);
        // The HRESULT carries the code 8 that the log line reports; the call does not end with
        // S_OK and an empty request.
        EXPECT_EQ(HRESULT(0x80070008), s.hr);
        EXPECT_NE(CPGSR_RETURN_CREDENTIAL_FINISHED, s.response);
        EXPECT_EQ(nullptr, s.s.rgbSerialization);
        EXPECT_TRUE(log_has("GetSerialization error code: 8")) << log_text();
        EXPECT_FALSE(log_has("GetSerialization error code: 0"));
        // The sizes are passed in bytes. Neither the loaded user nor the default user may hold any
        // of the long name, checked by looking for a run of x characters.
        char16_t user[512] = {}, password[256] = {}, domain[256] = {}, fallback[512] = {};
        dvx::logon::load_credential(user, sizeof user, password, sizeof password, domain, sizeof domain);
        EXPECT_EQ(std::u16string(), std::u16string(user));
        dvx::logon::get_default_user(fallback, sizeof fallback);
        EXPECT_EQ(std::u16string::npos, std::u16string(fallback).find(u"xxxxxxxx"));
    }
}

// Each tile owns its field strings: a second scenario's tile keeps what it shows when the
// first tile, still held by the logon user interface, is released.
TEST_F(TileTest, ReleasingAnOldTileLeavesTheNewTileItsFields) {
    remember(u"bob", u"Bob-pass1");
    offer(CPUS_LOGON);
    // The extra reference keeps the first wrapper and its tile alive through the next offer, whose
    // Release only takes the count from 2 to 1.
    ICredentialProviderCredential* first = tile;
    first->AddRef();
    offer(CPUS_LOGON);
    select();
    DWORD count = 0, selected = 0;
    // The count is read before choosing, as the logon interface does; then account 1, bob, is
    // chosen.
    EXPECT_EQ(S_OK, tile->GetComboBoxValueCount(8, &count, &selected));
    EXPECT_EQ(S_OK, tile->SetComboBoxSelectedValue(8, 1));
    const std::u16string title = string_value(1), user = string_value(3), password = string_value(4);
    ASSERT_EQ(u"bob", user);
    ASSERT_EQ(u"Bob-pass1", password);
    ASSERT_FALSE(title.empty());
    // This last reference frees the first tile; the second must still show the same title, user
    // and password.
    first->Release();
    EXPECT_EQ(title, string_value(1));
    EXPECT_EQ(user, string_value(3));
    EXPECT_EQ(password, string_value(4));
}

// Two tiles alive at once (two providers of the logon screen): each reads and writes its own
// strings, whatever the other one holds, in each call; each submits its own user and password.
TEST_F(TileTest, TwoTilesAliveEachTypeAndSubmitTheirOwnAccount) {
    // A second provider on the same machine hands out its own tile; both wrappers share the one
    // sink.
    auto* second_provider = new dvx::provider::MyProvider();
    ASSERT_EQ(S_OK, provider->SetUsageScenario(CPUS_LOGON, 0));
    ASSERT_EQ(S_OK, second_provider->SetUsageScenario(CPUS_LOGON, 0));
    ICredentialProviderCredential* raw[2] = {};
    ASSERT_EQ(S_OK, provider->GetCredentialAt(0, &raw[0]));
    ASSERT_EQ(S_OK, second_provider->GetCredentialAt(0, &raw[1]));
    ICredentialProviderCredential* tiles[2] = {new EchoingTile(raw[0], events), new EchoingTile(raw[1], events)};
    struct Account {
        const char16_t *user, *password;
    };
    const Account accounts[2] = {{u"alice", u"Alice-pass1"}, {u"bob", u"Bob-pass2"}};
    for (int i : {0, 1}) {
        ASSERT_EQ(S_OK, tiles[i]->Advise(&events));
        BOOL auto_logon = 0;
        EXPECT_EQ(S_OK, tiles[i]->SetSelected(&auto_logon));
    }
    // Each tile gets its own account before any tile is read.
    for (int i : {0, 1}) {
        EXPECT_EQ(S_OK, tiles[i]->SetStringValue(3, accounts[i].user));
        EXPECT_EQ(S_OK, tiles[i]->SetStringValue(4, accounts[i].password));
    }
    // The order 1, 0, 1 interleaves the tiles, so each call must read its own tile's strings and
    // not those of the tile used last.
    for (int i : {1, 0, 1}) {
        SCOPED_TRACE(i);
        PWSTR user = nullptr;
        ASSERT_EQ(S_OK, tiles[i]->GetStringValue(3, &user));
        EXPECT_EQ(std::u16string(accounts[i].user), user);
        dvx::platform::task_mem_free(user);
        // Cleared every round so each serialization skips the Dorvanix check.
        flags().need_authentication = 0;
        Serialized s;
        PWSTR text = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
        s.hr = tiles[i]->GetSerialization(&s.response, &s.s, &text, &icon);
        ASSERT_EQ(S_OK, s.hr);
        ASSERT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, s.response);
        const LogonRequest q = read_logon(s);
        EXPECT_EQ(accounts[i].user, text_at(s, q.user));
        EXPECT_EQ(accounts[i].password, unprotected(text_at(s, q.password)));
        EXPECT_EQ(S_OK, tiles[i]->ReportResult(static_cast<NTSTATUS>(0xC000006D), 0, nullptr, nullptr));
        EXPECT_EQ(S_OK, tiles[i]->SetStringValue(4, accounts[i].password));  // typed again
    }
    // The first provider is released by TearDown; the second is released here, after its tile.
    for (auto* t : tiles) t->Release();
    second_provider->Release();
}

// The stored account preselected when the tile opened has its password kept; once another user
// name is typed, that password reaches no request for the other user: not when the password box
// is left as it was, not when the screen echoes the box emptied after a refusal.
TEST_F(TileTest, APreselectedAccountsPasswordNeverGoesWithAnotherUser) {
    struct Case {
        const char* name;
        const char16_t* typed_password;  // null: the password box is left as the tile filled it
    };
    const Case cases[] = {{"password typed", u"Bob-wrong1"}, {"password box left alone", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh machine and store; the fixture runs TearDown once more
        // after the last case.
        TearDown();
        SetUp();
        remember(u"alice", u"Alice-pass1");
        // With alice remembered and set as default user, the tile opens with her name and password
        // already filled.
        dvx::logon::set_default_user(u"alice");
        offer(CPUS_LOGON);
        ASSERT_EQ(u"alice", string_value(3));
        ASSERT_EQ(u"Alice-pass1", string_value(4));
        select();
        type(3, u"bob");
        if (c.typed_password) type(4, c.typed_password);
        // Two attempts, the second after a refusal, when the screen may echo back an emptied
        // password box. In neither may Alice's password be shown or packed for bob.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            flags().need_authentication = 0;
            Serialized s;
            serialize(s);
            EXPECT_NE(u"Alice-pass1", string_value(4));
            // A case may end with no request; only a request that is sent is checked for bob's
            // name.
            if (s.response == CPGSR_RETURN_CREDENTIAL_FINISHED) {
                const LogonRequest q = read_logon(s);
                EXPECT_EQ(u"bob", text_at(s, q.user));
                EXPECT_NE(u"Alice-pass1", unprotected(text_at(s, q.password)));
            }
            EXPECT_EQ(S_OK, tile->ReportResult(static_cast<NTSTATUS>(0xC000006D), 0, nullptr, nullptr));
            EXPECT_NE(u"Alice-pass1", string_value(4));
            EXPECT_NE(u"Alice-pass1", events.strings[4]);
        }
    }
}

// The password prompt and the change dialog check the password with reporting on: the user is
// told that the password was wrong, by the real check against the driver.
TEST_F(TileTest, PasswordDialogsTellTheUserAWrongPassword) {
    auto& ui = dvx::host::ui_model();
    // Inputs are queued on the UI model before the dialog runs; the dialog reads them when it
    // comes up.
    ui.type(1000, u"not-it");
    ui.click(dvx::platform::id_ok);
    // Returns 0 when the typed password does not match the driver's, after showing the
    // wrong-password box.
    EXPECT_EQ(0, dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr));
    ASSERT_EQ(1u, ui.message_boxes.size());
    EXPECT_EQ(u"The password that you have entered is incorrect.", ui.message_boxes[0].text);

    ui.type(1000, u"not-it");
    ui.type(1002, u"Autumn34");
    ui.type(1005, u"Autumn34");
    ui.click(dvx::platform::id_ok);
    // OK with a wrong old password shows the box; the queued Cancel then closes the dialog, which
    // returns 0.
    ui.click(dvx::platform::id_cancel);
    EXPECT_EQ(0, dvx::dialogs::change_dorvanix_password_dialog());
    ASSERT_EQ(2u, ui.message_boxes.size());
    EXPECT_EQ(u"The password that you have entered is incorrect.", ui.message_boxes[1].text);
    EXPECT_EQ(0u, dvx::logon::check_preboot_password("Secret12", 0));  // unchanged
}

// Windows' verdict ----------------------------------------------------------------------------

TEST_F(TileTest, StatusTableRows) {
    struct Case {
        std::uint32_t status, substatus;
        const char16_t* text;
        CREDENTIAL_PROVIDER_STATUS_ICON icon;
        std::uint32_t must_change;
    };
    // Each row gives status, substatus, the expected text (null when none is shown), the icon and
    // the pending-change flag. With 0xC000006D, a non-zero substatus gives no text.
    const Case cases[] = {
        {0xC000006D, 0, u"The user name or password is incorrect.", CPSI_ERROR, 0},
        {0xC000006E, 0xC0000072, u"The account is disabled.", CPSI_WARNING, 0},
        {0xC000006E, 0xC0000071, nullptr, CPSI_NONE, 1},
        {0xC000006D, 1, nullptr, CPSI_NONE, 0},
    };
    for (const Case& c : cases) {
        offer(CPUS_LOGON);
        flags().password_must_change = 0;
        type(3, u"alice");
        PWSTR text = nullptr;
        // Preset to CPSI_SUCCESS, which no row expects, so each row shows the icon was written.
        CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_SUCCESS;
        EXPECT_EQ(S_OK, tile->ReportResult(static_cast<NTSTATUS>(c.status), static_cast<NTSTATUS>(c.substatus),
                                           &text, &icon));
        EXPECT_EQ(c.icon, icon);
        if (c.text) {
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(std::u16string(c.text), text);
        } else {
            EXPECT_EQ(nullptr, text);
        }
        if (text) dvx::platform::task_mem_free(text);
        EXPECT_EQ(c.must_change, flags().password_must_change);
        // Every report here, whatever the row, makes authentication needed again.
        EXPECT_EQ(1u, flags().need_authentication);
    }
    unlock_ready();
    offer(CPUS_UNLOCK_WORKSTATION);
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    EXPECT_EQ(S_OK, tile->ReportResult(static_cast<NTSTATUS>(0xC000006D), 0, &text, &icon));
    dvx::platform::task_mem_free(text);
    // A refusal on unlock makes the Windows password required for the next try.
    EXPECT_EQ(1u, flags().windows_password_required);
}

TEST_F(TileTest, SuccessfulLogonOnThisComputerMakesTheBareUserTheDefault) {
    offer(CPUS_LOGON);
    // The domain matches the computer name PC1, so the account is treated as local.
    type(3, u"PC1\\alice");
    type(4, u"Win-pass1");
    flags().need_authentication = 0;
    Serialized s;
    serialize(s);
    // Set before a successful report, which clears it.
    dvx::module::module_state().after_reboot_flag = 1;
    EXPECT_EQ(S_OK, tile->ReportResult(0, 0, nullptr, nullptr));
    EXPECT_TRUE(log_has("Local machine user."));
    EXPECT_EQ(0u, dvx::module::module_state().after_reboot_flag);
    offer(CPUS_LOGON);
    // The new offer preselects the bare user as default, with the password remembered in the
    // store.
    EXPECT_EQ(u"alice", string_value(3));
    EXPECT_EQ(u"Win-pass1", string_value(4));  // remembered in the SSO store
}

// Windows says the password expired; the tile turns to its change page, sends the change, and
// logs on with the new password by itself.
TEST_F(TileTest, ExpiredPasswordCycle) {
    offer(CPUS_LOGON);
    type(3, u"alice");
    type(4, u"Old-pass1");
    flags().need_authentication = 0;
    {
        Serialized first;
        serialize(first);
        ASSERT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, first.response);
    }
    // Reported after the logon request is sent; this status pair sets the pending change.
    EXPECT_EQ(S_OK, tile->ReportResult(static_cast<NTSTATUS>(0xC000006E), static_cast<NTSTATUS>(0xC0000071),
                                       nullptr, nullptr));
    ASSERT_EQ(1u, flags().password_must_change);

    // The change page comes up instead of an automatic logon, and field 14 shows the old password.
    EXPECT_EQ(0, select());
    EXPECT_EQ(CPFS_DISPLAY_IN_SELECTED_TILE, events.states[15]);
    EXPECT_EQ(u"Old-pass1", events.strings[14]);
    type(15, u"New-pass2");
    type(16, u"New-pass2");
    Serialized change;
    serialize(change);
    ASSERT_EQ(S_OK, change.hr);
    ASSERT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, change.response);
    ByteReader r(std::span<const std::uint8_t>(change.s.rgbSerialization, change.s.cbSerialization));
    EXPECT_EQ(7u, r.le32());
    const Counted domain = counted(r), account = counted(r), old_pw = counted(r), new_pw = counted(r);
    // No domain was typed, so the change request names the computer PC1.
    EXPECT_EQ(u"PC1", text_at(change, domain));
    EXPECT_EQ(u"alice", text_at(change, account));
    EXPECT_EQ(u"Old-pass1", unprotected(text_at(change, old_pw)));
    EXPECT_EQ(u"New-pass2", unprotected(text_at(change, new_pw)));

    // Success of the change clears both the pending change and the need to authenticate, so the
    // next selection logs on by itself.
    EXPECT_EQ(S_OK, tile->ReportResult(0, 0, nullptr, nullptr));
    EXPECT_EQ(0u, flags().password_must_change);
    EXPECT_EQ(0u, flags().need_authentication);
    EXPECT_TRUE(log_has("We are going to use the new password to perform the next auto logon"));

    // 1 means the tile logs on by itself, with type 2 and the new password.
    EXPECT_EQ(1, select());
    Serialized logon;
    serialize(logon);
    ASSERT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, logon.response);
    const LogonRequest q = read_logon(logon);
    EXPECT_EQ(2u, q.type);
    EXPECT_EQ(u"alice", text_at(logon, q.user));
    EXPECT_EQ(u"New-pass2", unprotected(text_at(logon, q.password)));
}

// After the whole cycle (expired, changed, logged on by itself) the store holds the account
// once, under its own name: a domain account is not qualified a second time.
TEST_F(TileTest, ExpiredPasswordCycleRemembersTheAccountOnce) {
    // Runs once with a domain account and once with a bare name, each on a fresh fixture.
    for (const char16_t* name : {u"CORP\\alice", u"alice"}) {
        SCOPED_TRACE(dvx::host::to_utf8(name));
        TearDown();
        SetUp();
        offer(CPUS_LOGON);
        type(3, name);
        type(4, u"Old-pass1");
        flags().need_authentication = 0;
        {
            Serialized first;
            serialize(first);
        }
        tile->ReportResult(static_cast<NTSTATUS>(0xC000006E), static_cast<NTSTATUS>(0xC0000071), nullptr, nullptr);
        select();
        type(15, u"New-pass2");
        type(16, u"New-pass2");
        {
            Serialized change;
            serialize(change);
        }
        tile->ReportResult(0, 0, nullptr, nullptr);
        EXPECT_EQ(1, select());
        {
            Serialized logon;
            serialize(logon);
        }
        tile->ReportResult(0, 0, nullptr, nullptr);

        // Clearing the process state makes the store be read back from the registry, with nothing
        // cached from the flows above.
        dvx::module::reset_process_state();  // read back as the next process does
        std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
        ASSERT_EQ(0u, dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size));
        std::uint32_t index = 0;
        // Exactly one account is stored, under the name as typed and with the new password.
        ASSERT_EQ(1, dvx::sso::parse_sso_blob(blob.data(), dvx::sso::sso_blob_size, nullptr, &index));
        ASSERT_EQ(1u, dvx::sso::sso_account_count());
        EXPECT_EQ(std::u16string(name), dvx::sso::sso_account_name(0));
        EXPECT_EQ(u"New-pass2", dvx::sso::sso_account_at(0)->password);
    }
}

// Bad input from the logon user interface ----------------------------------------------------

TEST_F(TileTest, BadCallsAreRefused) {
    offer(CPUS_LOGON);
    CREDENTIAL_PROVIDER_FIELD_STATE st{};
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE is{};
    // Field 18 is beyond the layout, and null out pointers are refused.
    EXPECT_EQ(E_INVALIDARG, tile->GetFieldState(18, &st, &is));
    EXPECT_EQ(E_INVALIDARG, tile->GetFieldState(3, nullptr, &is));
    EXPECT_EQ(E_INVALIDARG, tile->GetStringValue(3, nullptr));
    EXPECT_EQ(E_INVALIDARG, tile->GetStringValue(0xFFFFFFFF, nullptr));
    EXPECT_EQ(E_INVALIDARG, tile->GetBitmapValue(1, nullptr));
    // Field 1, the title, cannot be set, and a null text is refused.
    EXPECT_EQ(E_INVALIDARG, tile->SetStringValue(1, u"x"));
    EXPECT_EQ(E_INVALIDARG, tile->SetStringValue(18, u"x"));
    EXPECT_EQ(E_INVALIDARG, tile->SetStringValue(3, nullptr));
    const std::u16string huge(65535, u'a');
    // 65535 characters are refused and one fewer is accepted, the same bound at which
    // make_counted_string starts refusing input.
    EXPECT_EQ(E_INVALIDARG, tile->SetStringValue(3, huge.c_str()));
    EXPECT_EQ(S_OK, tile->SetStringValue(3, huge.substr(1).c_str()));
    // Field 3 is neither a checkbox nor a command link.
    EXPECT_EQ(E_INVALIDARG, tile->SetCheckboxValue(3, 1));
    EXPECT_EQ(E_INVALIDARG, tile->CommandLinkClicked(3));
    EXPECT_EQ(E_INVALIDARG, tile->GetSerialization(nullptr, nullptr, nullptr, nullptr));
    // A null status text and icon are allowed here, as is a null auto-logon pointer for
    // SetSelected.
    EXPECT_EQ(S_OK, tile->ReportResult(0, 0, nullptr, nullptr));
    EXPECT_EQ(S_OK, tile->SetSelected(nullptr));
    void* out = nullptr;
    // The query goes through the wrapper to the tile. An unknown interface clears the out pointer,
    // and a null out pointer is refused.
    EXPECT_EQ(E_NOINTERFACE, tile->QueryInterface(IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_INVALIDARG, tile->QueryInterface(IID_IUnknown, nullptr));
    BOOL checked = 0;
    PWSTR label = nullptr;
    // Field 6 on the logon layout is a checkbox, checked by default, and its label comes back as
    // task memory.
    ASSERT_EQ(S_OK, tile->GetCheckboxValue(6, &checked, &label));
    EXPECT_EQ(1, checked);
    EXPECT_EQ(std::u16string(u"Remember this credential"), label);
    dvx::platform::task_mem_free(label);
}

}  // namespace
}  // namespace tile_test
