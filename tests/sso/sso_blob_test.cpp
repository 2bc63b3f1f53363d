// The blob layout: appending records, the header checks, malformed records (parse and lookup
// stay inside the blob and never take half a record), lookup and delete.
#include <string>

#include "sso_fixture.h"

namespace sso_test {
namespace {

using sso::find_sso_account;
using sso::parse_sso_blob;

// Blob sizes as the 32-bit lengths that parse, lookup and delete take.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// The first append at offset 0 writes the 6-byte header too. Bob's record then takes 2+8 bytes for
// the user id, 2+6 for the password, 2+2 for the empty domain and 8 for the time, which ends it at
// 6+30 = 36.
TEST_F(SsoTest, AppendWritesHeaderRecordAndEndMark) {
    Bytes blob(64, 0xEE);
    std::uint32_t offset = 0;
    // The two time words are stored in argument order, each little-endian.
    ASSERT_TRUE(sso::append_sso_record(u"bob", u"pw", u"", 0x11223344, 0x55667788, blob.data(), &offset, 64));
    const Bytes expected = {0x00, 0xBE, 0xB4, 0x67, 0x02, 0x00,                    // magic, version
                            0x08, 0x00, 'b', 0, 'o', 0, 'b', 0, 0, 0,              // user id
                            0x06, 0x00, 'p', 0, 'w', 0, 0, 0,                      // password
                            0x02, 0x00, 0, 0,                                      // empty domain
                            0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,        // last use
                            0x00, 0x00, 0x00, 0x78};                               // end mark
    EXPECT_EQ(36u, offset);  // the end mark lies behind the offset: the next append overwrites it
    EXPECT_EQ(expected, Bytes(blob.begin(), blob.begin() + 40));

    // This record ("a", "", "D") takes 2+4 + 2+2 + 2+4 + 8 = 24 bytes and ends at 60, so its end
    // mark fills bytes 60 to 63.
    ASSERT_TRUE(sso::append_sso_record(u"a", u"", u"D", 1, 2, blob.data(), &offset, 64));
    EXPECT_EQ(36u + 24u, offset);
    EXPECT_EQ(0x78, blob[63]);
    // A valid blob makes parse return 1 and loads both accounts into the table that
    // sso_account_count counts.
    EXPECT_EQ(1, parse_sso_blob(blob.data(), 64, nullptr, nullptr));
    EXPECT_EQ(2u, sso::sso_account_count());
}

TEST_F(SsoTest, AppendThatDoesNotFitWritesNoPartOfTheRecord) {
    const std::u16string long_text(512, u'x');
    // With "pw" as the password, bob's header and record need 36 bytes and the end mark needs 4
    // more, so a capacity of 39 fails and 40 fits. A 511-character user id fits with 6 + 1026 + 8
    // + 4 + 8 bytes, while 512 characters are refused.
    struct Case {
        const char* what;
        std::u16string user;
        std::uint32_t capacity;
        bool ok;
        std::uint32_t offset_after;
    } cases[] = {
        {"no room for the header", u"bob", 5, false, 0},
        {"record fits, end mark does not", u"bob", 36 + 3, false, 6},
        {"record and end mark fit exactly", u"bob", 36 + 4, true, 36},
        {"512 characters", long_text, 4096, false, 6},
        {"511 characters", long_text.substr(1), 4096, true, 6 + (2 + 1022 + 2) + (2 + 6) + (2 + 2) + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes blob(4096, 0);
        std::uint32_t offset = 0;
        EXPECT_EQ(c.ok, sso::append_sso_record(c.user, u"pw", u"", 1, 2, blob.data(), &offset, c.capacity));
        EXPECT_EQ(c.offset_after, offset);
        if (!c.ok) {
            // The check starts at byte 6 because a failed append may still have written the header
            // there (offset 6).
            for (std::size_t i = 6; i < blob.size(); ++i) ASSERT_EQ(0, blob[i]) << "byte " << i;
        }
    }
}

// Only a zero first byte, the expected magic and version 2 in two little-endian bytes let parse
// return 1 and lookup find bob's 30 bytes at offset 6.
TEST_F(SsoTest, HeaderDecidesForParseAndLookup) {
    const Bytes good = RawBlob().record(u"bob", u"pw", u"", 5).end_mark().padded();
    auto with = [&](std::size_t i, std::uint8_t v) {
        Bytes b = good;
        b[i] = v;
        return b;
    };
    struct Case {
        const char* what;
        Bytes blob;
        std::uint32_t size;
        int parsed;
        const char* log;
    } cases[] = {
        {"valid", good, 4096, 1, "Number of data: 1"},
        {"4096 zero bytes", Bytes(4096, 0), 4096, 0, "This is an empty SSO data"},
        {"version 1", with(4, 1), 4096, 0, nullptr},
        {"version 0x0102", with(5, 1), 4096, 0, nullptr},
        {"foreign magic", with(3, 0x66), 4096, 0, "This is not a valid SSO data."},
        {"first byte not zero", with(0, 1), 4096, 0, nullptr},
        {"too short for the version", good, 5, 0, nullptr},
        {"too short for the magic", good, 3, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_process_state();
        // Exactly `size` bytes are copied, so any read past them falls outside the vector.
        const Bytes blob(c.blob.begin(), c.blob.begin() + c.size);  // exactly `size` bytes
        EXPECT_EQ(c.parsed, parse_sso_blob(blob.data(), c.size, nullptr, nullptr));
        EXPECT_EQ(c.parsed ? 1u : 0u, sso::sso_account_count());
        // Starts at 99 to show that a failed lookup sets the length to 0.
        std::uint32_t length = 99;
        EXPECT_EQ(c.parsed ? 6u : sso::sso_not_found, find_sso_account(blob.data(), c.size, u"bob", &length));
        EXPECT_EQ(c.parsed ? 30u : 0u, length);
        if (c.log) {
            EXPECT_TRUE(log_has(c.log)) << log_text();
        }
    }
}

// Each blob holds a good record "ann" and then something malformed, and ends exactly where the
// bytes end (AddressSanitizer catches any read behind it).
TEST_F(SsoTest, MalformedRecordsAreNeverTakenHalf) {
    // The good first record that every case starts with.
    const RawBlob ann = RawBlob().record(u"ann", u"pw1", u"", 5);
    struct Case {
        const char* what;
        Bytes blob;
        int parsed;          // result of the parse
        std::uint32_t count;  // accounts in the table afterwards
        bool bob_found;
    } cases[] = {
        {"time stamp cut at the blob's end",
         RawBlob(ann).field(u"bob").field(u"pw2").field(u"").bytes({1, 2, 3, 4}).b, 0, 0, false},
        {"field length past the end", RawBlob(ann).field(u"bob", 200).b, 0, 0, false},
        {"password length past the end", RawBlob(ann).field(u"bob").field(u"pw2", 0xFFFE).b, 0, 0, false},
        {"length word cut", RawBlob(ann).bytes({0x08}).b, 0, 0, false},
        {"no end mark at the blob's end", ann.b, 0, 0, false},
        {"odd length", RawBlob(ann).field(u"bob", 7).field(u"pw2").field(u"").time(9, 9).end_mark().b, 0, 0, false},
        {"512 characters without terminator",
         RawBlob(ann).field(std::u16string(512, u'b'), -1, false).field(u"pw2").field(u"").time(9, 9).end_mark().b, 0,
         0, false},
        {"zero length inside a record ends the list",
         RawBlob(ann).field(u"bob").field(u"pw2").bytes({0, 0}).time(9, 9).end_mark().b, 1, 1, false},
        {"missing terminator ends at the field's end",
         RawBlob(ann).field(u"bob", -1, false).field(u"pw2").field(u"").time(9, 9).end_mark().b, 1, 2, true},
        {"text ends at its first zero character",
         RawBlob(ann).field(std::u16string(u"bob\0xx", 6)).field(u"pw2").field(u"").time(9, 9).end_mark().b, 1, 2,
         true},
    };
    // A zero length word ends the list and keeps what came before it. A missing terminator or an
    // inner zero character still yields bob. Every other fault makes parse return 0 and leaves the
    // table empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_process_state();
        const Bytes blob = c.blob;
        EXPECT_EQ(c.parsed, parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr));
        EXPECT_EQ(c.count, sso::sso_account_count());
        std::uint32_t length = 0;
        // ann lies wholly before the fault, so lookup finds it at 6 even where parse rejects the
        // whole blob.
        EXPECT_EQ(6u, find_sso_account(blob.data(), size_of(blob), u"ann", &length));  // whole, before the fault
        EXPECT_EQ(c.bob_found, find_sso_account(blob.data(), size_of(blob), u"bob", &length) != sso::sso_not_found);
        // Delete rewrites the bytes, so it works on a copy and leaves the case's blob as it was.
        Bytes copy = blob;
        EXPECT_EQ(c.bob_found ? 1 : 0, sso::delete_sso_account(copy.data(), size_of(copy), u"bob"));
    }
}

// A record broken after its user id still names its user in the log.
TEST_F(SsoTest, BrokenLastRecordStillNamesItsUser) {
    const RawBlob ann = RawBlob().record(u"ann", u"pw1", u"", 5);
    const Bytes blobs[] = {RawBlob(ann).field(u"bob").field(u"pw2", 0xFFFE).b,
                           RawBlob(ann).field(u"bob").field(u"pw2").field(u"").bytes({1, 2, 3, 4}).b};
    for (const Bytes& blob : blobs) {
        reset_process_state();
        // Parse fails, yet bob's user id was read before the fault, so the log still names him.
        EXPECT_EQ(0, parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr));
        EXPECT_TRUE(log_has("User id: bob")) << log_text();
    }
}

TEST_F(SsoTest, LookupComparesAccountNamesWithoutCase) {
    const Bytes blob = RawBlob()
                           .record(u"ann", u"pw1", u"", 5)
                           .record(u"Bob", u"pw2", u"Dom", 6)
                           .end_mark()
                           .padded();
    // "ann" takes 32 bytes from offset 6, "Dom\Bob" 38 bytes behind it.
    struct Case {
        const char16_t* name;
        std::uint32_t offset;
        std::uint32_t length;
    } cases[] = {
        {u"ann", 6, 32},        {u"ANN", 6, 32},
        {u"dom\\BOB", 38, 38},  {u"DOM\\bob", 38, 38},
        {u"bob", sso::sso_not_found, 0}, {u"PC1\\ann", sso::sso_not_found, 0},
        {u"", sso::sso_not_found, 0},
    };
    for (const auto& c : cases) {
        // A failed lookup must overwrite this 99 with 0.
        std::uint32_t length = 99;
        EXPECT_EQ(c.offset, find_sso_account(blob.data(), size_of(blob), c.name, &length));
        EXPECT_EQ(c.length, length);
    }
    // The log repeats the name as it was asked for, in its case.
    EXPECT_TRUE(log_has("dom\\BOB found. Data size: 38")) << log_text();
}

TEST_F(SsoTest, DeletingTheOnlyAccountLeavesHeaderAndZeroLength) {
    Bytes blob = RawBlob().record(u"bob", u"pw", u"", 5).end_mark().padded();
    ASSERT_EQ(1, sso::delete_sso_account(blob.data(), size_of(blob), u"BOB"));
    // The header followed directly by the end mark at offset 6.
    const Bytes head = {0x00, 0xBE, 0xB4, 0x67, 0x02, 0x00, 0x00, 0x00, 0x00, 0x78};
    EXPECT_EQ(head, Bytes(blob.begin(), blob.begin() + 10));
    // Every byte behind the moved end mark is zeroed.
    for (std::size_t i = 10; i < blob.size(); ++i) ASSERT_EQ(0, blob[i]) << "byte " << i;
    EXPECT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr));
    EXPECT_EQ(0u, sso::sso_account_count());
    // The deleted record spans bob's 30 bytes from offset 6.
    EXPECT_TRUE(log_has("Delete offset: 6 size 30")) << log_text();
    EXPECT_TRUE(log_has("BOB deleted.")) << log_text();
}

TEST_F(SsoTest, DeletingMovesTheRestDown) {
    Bytes blob = RawBlob()
                     .record(u"ann", u"pw1", u"", 5)
                     .record(u"bob", u"pw2", u"DOM", 6)
                     .record(u"cid", u"pw3", u"", 7)
                     .end_mark()
                     .padded();
    // The same blob built without bob: what follows his record moves down and the tail ends up as
    // padded() leaves it.
    const Bytes expected = RawBlob().record(u"ann", u"pw1", u"", 5).record(u"cid", u"pw3", u"", 7).end_mark().padded();
    ASSERT_EQ(1, sso::delete_sso_account(blob.data(), size_of(blob), u"dom\\bob"));
    EXPECT_EQ(expected, blob);

    // "bob" without the domain does not match the "DOM" record, so nothing is deleted and no byte
    // changes.
    EXPECT_EQ(0, sso::delete_sso_account(blob.data(), size_of(blob), u"bob"));
    EXPECT_EQ(expected, blob);
    Bytes invalid = RawBlob().record(u"ann", u"pw1", u"", 5).padded();
    // Byte 4 is the version's low byte.
    invalid[4] = 1;  // version 1
    const Bytes before = invalid;
    // A rejected header makes delete return 0 without touching a byte.
    EXPECT_EQ(0, sso::delete_sso_account(invalid.data(), size_of(invalid), u"ann"));
    EXPECT_EQ(before, invalid);
}

}  // namespace
}  // namespace sso_test
