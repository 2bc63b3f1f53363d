// The simulated security driver through the device port: process-id discipline, queries,
// buffer-address checks, low-level sub functions and fault injection.
#include <cstring>

#include "secdrv_fixture.h"

namespace secdrv_test {
namespace {

using ChannelTest = SecDrvTest;

TEST_F(ChannelTest, ProcessIdsBelongToTheirHandleAndAreReleasedOnce) {
    // Two handles are open, and assign_pid registers a process id on h1 only.
    const auto h1 = open(), h2 = open();
    EXPECT_EQ(2u, drv->open_handles());
    const std::uint32_t pid = assign_pid(h1);
    EXPECT_EQ(1u, drv->live_pids());

    Bytes out(16);
    std::uint32_t sub = 0;
    // Another handle may not use the id, neither for low-level nor for crypto requests.
    EXPECT_EQ(status::access_denied, low_level(h2, pid, 28, {}, &out, &sub));
    EXPECT_EQ(99u, sub);
    Bytes random;
    // des_op with crypto_random from h2 is refused too, while the same low-level call from h1
    // succeeds with sub 0.
    EXPECT_EQ(status::access_denied, des_op(h2, pid, crypto_random, {}, {}, 0, {}, &random));
    EXPECT_EQ(0u, low_level(h1, pid, 28, {}, &out, &sub));
    EXPECT_EQ(0u, sub);

    EXPECT_NE(0u, release_pid(h2, pid));  // not the other handle's to release
    EXPECT_EQ(0u, release_pid(h1, pid));
    EXPECT_NE(0u, release_pid(h1, pid));  // accepted once
    // Once released, the id is refused even to the handle that owned it, and no ids remain live.
    EXPECT_EQ(status::access_denied, low_level(h1, pid, 28, {}, &out, &sub));
    EXPECT_EQ(0u, drv->live_pids());

    // A close cleans up what the caller forgot, and the counters show it.
    assign_pid(h2);
    // The pid assigned on h2 was never released. Closing h2 frees it and counts one reclaim,
    // leaving h1 as the only open handle.
    close(h2);
    EXPECT_EQ(0u, drv->live_pids());
    EXPECT_EQ(1u, drv->reclaimed_at_close());
    EXPECT_EQ(1u, drv->open_handles());
}

TEST_F(ChannelTest, QueriesAnswerTheConfiguredPrebootUser) {
    const auto h = open();
    Request name(QRVSEC_GET_PLATFORM_NAME);
    ASSERT_EQ(0u, run(h, name));
    // The platform-name field at offset 8 is "Software" followed by eight zero bytes, 16 bytes in
    // all.
    EXPECT_EQ(0, std::memcmp(name.b.data() + 8, "Software\0\0\0\0\0\0\0\0", 16));

    Bytes buf;
    // Key material only through a registered handle; the policy record also on a plain one.
    EXPECT_EQ(status::access_denied, tag_query(h, 0x71CE, &buf, 105));
    // Tag 0x6CCE answers without a registered handle, with 0x40 at offset 4; 0x71CE needs
    // assign_pid first.
    ASSERT_EQ(0u, tag_query(h, 0x6CCE, &buf, 20));
    EXPECT_EQ(0x40u, util::load_le32(buf.data() + 4));

    assign_pid(h);
    ASSERT_EQ(0u, tag_query(h, 0x71CE, &buf, 105));
    // In the 0x71CE record the user name starts at 4, and the logon verifier at 52 and application
    // key at 68 take 16 bytes each, ending at 84.
    EXPECT_EQ(0, std::memcmp(buf.data() + 4, "alice\0", 6));
    const Key16 verifier = drv->logon_verifier();
    EXPECT_EQ(0, std::memcmp(buf.data() + 52, verifier.data(), 16));
    EXPECT_EQ(0, std::memcmp(buf.data() + 68, drv->config().application_key.data(), 16));
    EXPECT_EQ(Bytes(105 - 84, 0), Bytes(buf.begin() + 84, buf.end()));  // nothing past the value

    // A user id of exactly 16 characters still gets its terminator at offset 20 with capacity 105.
    // Capacity 20 is too small for this record, and an unknown tag is not available.
    drv->config().user_id = "exactly16chars!!";
    ASSERT_EQ(0u, tag_query(h, 0x80CE, &buf, 105));
    EXPECT_EQ(0, std::memcmp(buf.data() + 4, "exactly16chars!!\0", 17));
    EXPECT_EQ(status::buffer_too_small, tag_query(h, 0x80CE, &buf, 20));
    EXPECT_EQ(status::not_available, tag_query(h, 0x1234, &buf, 1024));

    // With preboot logon off, each of the four tags answers not available, even with a 1024-byte
    // capacity.
    drv->config().preboot_logon = false;
    for (std::uint16_t tag : std::initializer_list<std::uint16_t>{0x71CE, 0x80CE, 0x6CCE, 0x78CE}) EXPECT_EQ(status::not_available, tag_query(h, tag, &buf, 1024)) << tag;
}

TEST_F(ChannelTest, BufferAddressesOutsideTheCallersBuffersAreRefused) {
    const auto h = open();
    assign_pid(h);
    Bytes small(50, 0xEE);
    // Gives the driver an address for small. Each case below names a range that is not wholly
    // inside a writable caller buffer.
    platform::BufferAddress addr(std::span<std::uint8_t>(small.data(), small.size()));
    struct Case {
        std::uint32_t address;
        std::uint16_t capacity;
    } cases[] = {
        {addr.address(), 105},       // capacity runs past the buffer
        {addr.address() + 40, 20},   // starts inside, ends outside
        {0x00001000, 105},           // never mapped
        {0, 105},                    // null
    };
    for (const auto& c : cases) {
        Request r(QRVSEC_GET_DATA_BY_TAG);
        // The GET_DATA_BY_TAG block holds the tag at 8, the capacity at 10 and the buffer address
        // at 12.
        r.put16(8, 0x71CE);
        r.put16(10, c.capacity);
        r.put(12, c.address);
        EXPECT_EQ(status::invalid_parameter, run(h, r)) << std::hex << c.address;
    }
    EXPECT_EQ(Bytes(50, 0xEE), small);  // untouched

    // A buffer mapped for reading only is no output buffer.
    const Bytes readonly(105, 0);
    platform::BufferAddress ro(readonly.data(), readonly.size());
    Request r(QRVSEC_GET_DATA_BY_TAG);
    r.put16(8, 0x71CE);
    r.put16(10, 105);
    r.put(12, ro.address());
    EXPECT_EQ(status::invalid_parameter, run(h, r));

    // A block shorter than 870 bytes fails the DeviceIoControl itself; unknown codes likewise.
    std::array<std::uint8_t, request_size - 1> short_block{};
    // A one-byte-short block and an unknown control code both fail the call itself and set the
    // Windows error instead of a driver status. The same code reaches an attached reader in
    // OtherControlCodesReachTheReaderWhenOneIsAttached.
    EXPECT_FALSE(platform::device_control(h, control_code, short_block));
    EXPECT_EQ(win_error::invalid_parameter, platform::last_error());
    Request name(QRVSEC_GET_PLATFORM_NAME);
    EXPECT_FALSE(platform::device_control(h, 0xCE033804, name.b));
    EXPECT_EQ(win_error::invalid_function, platform::last_error());
}

// Stands for the token reader whose frames the Bastion/Roamer driver carries.
struct EchoReader : host::Device, host::DeviceConnection {
    // Each open hands out a Forward that sends its controls back to this object, so last_code and
    // opens are kept in one place however many connections exist.
    std::unique_ptr<host::DeviceConnection> open(std::uint32_t*) override {
        ++opens;
        return std::make_unique<Forward>(this);
    }
    bool control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t*) override {
        // Writes 0x90 into the first byte so the test can see the frame was carried; the frame
        // must not be empty.
        inout[0] = 0x90;
        last_code = code;
        return true;
    }
    struct Forward : host::DeviceConnection {
        explicit Forward(EchoReader* reader) : r(reader) {}
        bool control(std::uint32_t code, std::span<std::uint8_t> io, std::uint32_t* e) override { return r->control(code, io, e); }
        EchoReader* r;
    };
    int opens = 0;
    std::uint32_t last_code = 0;
};

TEST_F(ChannelTest, OtherControlCodesReachTheReaderWhenOneIsAttached) {
    auto reader = std::make_shared<EchoReader>();
    drv->set_reader_passthrough(reader);
    const auto h = open();
    std::array<std::uint8_t, 548> frame{};
    // Two controls on one handle reach the reader over a single connection, and the driver's own
    // requests on that handle are still answered.
    ASSERT_TRUE(platform::device_control(h, 0xCE033804, frame));
    ASSERT_TRUE(platform::device_control(h, 0xCE033804, frame));
    EXPECT_EQ(0x90, frame[0]);
    EXPECT_EQ(0xCE033804u, reader->last_code);
    EXPECT_EQ(1, reader->opens);  // one reader connection per driver handle
    Request name(QRVSEC_GET_PLATFORM_NAME);
    EXPECT_EQ(0u, run(h, name));
}

TEST_F(ChannelTest, LowLevelSubFunctionsReportTheirRecords) {
    auto& cfg = drv->config();
    // Each value set here reappears in one sub function's record below. 0x40 shows at byte 0 of
    // sub 8 and 0x0A at byte 4 of sub 16. change_info[0] shows at byte 0 of sub 27, and
    // card_status 1 fills sub 256's four bytes.
    cfg.supported_algorithms = 0x40;
    cfg.authentication_mode = 0x0A;
    cfg.card_status = 1;
    cfg.change_info[0] = 1;
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    struct Case {
        std::uint32_t sub;
        std::size_t size;
        Bytes expected;
    } cases[] = {
        {8, 8, {0x40, 0, 0, 0, 0, 0, 0, 0}},
        {16, 8, {0, 0, 0, 0, 0x0A, 0, 0, 0}},
        {27, 20, [&] { Bytes b(20, 0); b[0] = 1; return b; }()},
        {28, 16, [] { Bytes b(16, 0); std::memcpy(b.data(), "alice", 5); return b; }()},
        {30, 16, Bytes(cfg.serial_number.begin(), cfg.serial_number.end())},
        {256, 4, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The output is 4 bytes larger than the record and prefilled with 0xCC, so produced must
        // equal the record size and only that many bytes are compared.
        Bytes out(c.size + 4, 0xCC);
        std::uint32_t sub = 0, produced = 0;
        ASSERT_EQ(0u, low_level(h, pid, c.sub, {}, &out, &sub, &produced)) << c.sub;
        EXPECT_EQ(0u, sub) << c.sub;
        EXPECT_EQ(c.size, produced) << c.sub;
        EXPECT_EQ(c.expected, Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.size))) << c.sub;
        // Too small an output buffer: the needed size comes back, nothing is written.
        Bytes tiny(c.size - 1, 0xCC);
        // The envelope still returns 0; buffer_too_small arrives only in sub.
        ASSERT_EQ(0u, low_level(h, pid, c.sub, {}, &tiny, &sub, &produced));
        EXPECT_EQ(status::buffer_too_small, sub);
        EXPECT_EQ(c.size, produced);
        EXPECT_EQ(Bytes(c.size - 1, 0xCC), tiny);
    }
    Bytes none;
    std::uint32_t sub = 0;
    // An unknown sub function gets invalid_function as its sub status, again inside a successful
    // envelope.
    ASSERT_EQ(0u, low_level(h, pid, 77, {}, &none, &sub));
    EXPECT_EQ(status::invalid_function, sub);
    Bytes policy_in = {21, 0, 0, 0}, value(4);
    ASSERT_EQ(0u, low_level(h, pid, 25, policy_in, &value, &sub));
    EXPECT_EQ(0u, sub);
}

TEST_F(ChannelTest, SingleSignOnAreaIsWrittenAndReadBackWhileTheTokenIsPresent) {
    drv->config().card_status = 1;
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    auto request = [](std::uint32_t op, std::uint32_t length, std::uint8_t fill) {
        // The 1036-byte input holds the operation at 0 (1 writes, 0 reads), the length at 8 and
        // the data from 12.
        Bytes in(1036, 0);
        util::store_le32(in.data(), op);
        util::store_le32(in.data() + 8, length);
        std::fill(in.begin() + 12, in.begin() + 12 + length, fill);
        return in;
    };
    Bytes out(sso_area_size, 0);
    std::uint32_t sub = 0;
    ASSERT_EQ(0u, low_level(h, pid, 29, request(1, sso_area_size, 0x5A), &out, &sub));
    EXPECT_EQ(0u, sub);
    Bytes back(sso_area_size, 0);
    ASSERT_EQ(0u, low_level(h, pid, 29, request(0, sso_area_size, 0), &back, &sub));
    EXPECT_EQ(0u, sub);
    // What operation 1 wrote reads back with operation 0, while a length of 800 exceeds the area
    // and gets no_space.
    EXPECT_EQ(Bytes(sso_area_size, 0x5A), back);
    Bytes big(800);
    ASSERT_EQ(0u, low_level(h, pid, 29, request(0, 800, 0), &big, &sub));
    EXPECT_EQ(status::no_space, sub);

    drv->config().card_status = 0;  // token pulled
    // With the token gone, the same read gets not_available as its sub status.
    ASSERT_EQ(0u, low_level(h, pid, 29, request(0, sso_area_size, 0), &back, &sub));
    EXPECT_EQ(status::not_available, sub);
}

TEST_F(ChannelTest, FingerprintDataAnswersSizeQueriesWithTheNeededSize) {
    drv->config().fingerprint_data = make_fingerprint_data({Bytes(200, 0x11), Bytes(10, 0x22)});
    const std::size_t size = drv->config().fingerprint_data.size();
    EXPECT_EQ(Bytes({2, 0xF9, 0x49, 0x81, 226, 3, 0, 0, 0, 204, 0, 0, 0}),
              Bytes(drv->config().fingerprint_data.begin(), drv->config().fingerprint_data.begin() + 13));
    const auto h = open();
    Request query(QRVSEC_LOAD_FINGERPRINT_DATA);
    // Sent without an address or capacity, the load answers buffer_too_small and puts the needed
    // size at offset 12.
    ASSERT_EQ(status::buffer_too_small, run(h, query));
    EXPECT_EQ(size, query.get(12));

    Bytes buf(7000, 0);
    platform::BufferAddress addr(std::span<std::uint8_t>(buf.data(), buf.size()));
    Request load(QRVSEC_LOAD_FINGERPRINT_DATA);
    // The address goes at 8 and the capacity at 12. On success offset 12 holds the bytes produced,
    // and the buffer starts with the configured data.
    load.put(8, addr.address());
    load.put(12, 7000);
    ASSERT_EQ(0u, run(h, load));
    EXPECT_EQ(size, load.get(12));
    EXPECT_EQ(drv->config().fingerprint_data, Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(size)));
}

TEST_F(ChannelTest, InjectedFaultsHitTheChosenRequestOnceOrForGood) {
    const auto h = open();
    Request name(QRVSEC_GET_PLATFORM_NAME);
    // Request number N (counting every control): a failed DeviceIoControl, once.
    drv->fail_request(drv->request_count() + 2, Fault::windows_error(31));
    EXPECT_EQ(0u, run(h, name));
    // The second run hits the fault. run reports a failed DeviceIoControl as 0xDEAD0000 with the
    // Windows error in the low bits, and the third run is clean again.
    EXPECT_EQ(0xDEAD0000u | 31, run(h, name));
    EXPECT_EQ(0u, run(h, name));

    // A status for one command, sticky until cleared; the block is not processed.
    drv->fail_command(QRVSEC_GET_PLATFORM_NAME, Fault::status(status::wrong_platform, true));
    for (int i = 0; i < 3; ++i) {
        Request again(QRVSEC_GET_PLATFORM_NAME);
        EXPECT_EQ(status::wrong_platform, run(h, again));
        // Byte 8 stays 0 because the faulted block is returned unprocessed.
        EXPECT_EQ(0, again.b[8]);
    }
    drv->clear_faults();
    EXPECT_EQ(0u, run(h, name));

    // One low-level sub function: the envelope succeeds with that sub status.
    const std::uint32_t pid = assign_pid(h);
    drv->fail_sub_function(QRVSEC_LOW_LEVEL_COMMAND, 256, Fault::sub_status(0x8094));
    Bytes out(4);
    std::uint32_t sub = 0;
    // The fault is tied to sub function 256 of the low-level command, so sub 28 passes. Sub 256
    // then succeeds in the envelope with sub status 0x8094, and the fault is used up.
    EXPECT_EQ(0u, low_level(h, pid, 28, {}, &out, &sub));  // other sub functions pass
    EXPECT_EQ(0u, low_level(h, pid, 256, {}, &out, &sub));
    EXPECT_EQ(0x8094u, sub);
    EXPECT_EQ(0u, drv->pending_faults());

    // The open itself.
    drv->fail_open(5);
    // fail_open makes device_open return invalid_handle and set error 5.
    EXPECT_EQ(platform::invalid_handle, platform::device_open(device_name));
    EXPECT_EQ(5u, platform::last_error());

    // Every platform-name run counts, faulted or not: three before the sticky fault, three under
    // it and one after, 7 in all. Sub 256 was requested once.
    EXPECT_EQ(7u, drv->requests(QRVSEC_GET_PLATFORM_NAME));
    EXPECT_EQ(1u, drv->requests(QRVSEC_LOW_LEVEL_COMMAND, 256));
    std::size_t injected = 0;
    for (const auto& e : drv->log()) injected += e.injected;
    EXPECT_EQ(5u, injected);
}

}  // namespace
}  // namespace secdrv_test
