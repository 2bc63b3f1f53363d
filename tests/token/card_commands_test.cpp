// Card commands over the simulated reader: the chunked transfers, FCI parsing by card OS
// version, the padding and the OS-dependent session key command of secure messaging.
#include <array>
#include <numeric>

#include "token/card_commands.h"
#include "token/chunked_transfer.h"
#include "token/fci.h"
#include "token/reader_channel.h"
#include "token/secure_messaging.h"
#include "token_fixture.h"

namespace token_test {
namespace {

using namespace dvx::token;
namespace platform = dvx::platform;

// The DF selected before the long file; SetUp adds the long file to this card's dfs[1].
constexpr std::uint8_t plain_area[] = {0xCE, 0x00, 0x03};
// The file identifier 0x0300 as big-endian bytes, matching the key SetUp stores the 300-byte file
// under.
constexpr std::uint8_t long_file[] = {0x03, 0x00};

class CardCommandsTest : public TokenTest {
protected:
    // Fills the added file with a counting pattern starting at 7, so any chunk written to the
    // wrong offset breaks the comparison. The uint8_t wraps, so byte 248 is 255 and byte 249 is 0.
    void SetUp() override {
        reader::ReaderConfig card = reader::demo_reader();
        reader::CardFile file;
        file.content.resize(300);
        std::iota(file.content.begin(), file.content.end(), std::uint8_t{7});
        card.card.dfs[1].files[0x0300] = file;
        install("E-Tessera", std::move(card));
    }
    void TearDown() override {
        // Powers down only when the lock was taken. Unselect and close still run after an early
        // assertion failure.
        if (locked) power_down_and_unlock(h, id);
        unselect_card_reader(h, id);
        close_card_reader(h);
        expect_session_cleaned_up();
        TokenTest::TearDown();
    }
    // Leaves the 300-byte file as the current EF, then clears the reader log so each test counts
    // only its own commands.
    void open_long_file() {
        ASSERT_TRUE(open_card_reader(&h));
        ASSERT_TRUE(select_card_reader(h, 0, &id));
        // The assignment records the lock result before the assertion can return, so TearDown
        // unlocks even if a later select fails.
        ASSERT_TRUE(locked = lock_and_power_up(h, id));
        ASSERT_TRUE(select_mf(h, id));
        ASSERT_TRUE(select_df(h, id, plain_area));
        ASSERT_TRUE(select_ef_no_response(h, id, long_file));
        rdr->clear_log();
    }
    platform::Handle h = platform::invalid_handle;
    std::uint32_t id = 0;
    bool locked = false;
};

// Chunks hold at most 128 bytes, and P1/P2 carry the offset's high and low bytes. Offset 256
// becomes P1 1, P2 0, and the last chunk asks for 300 - 256 = 44.
TEST_F(CardCommandsTest, ReadsThreeHundredBytesAs128And128And44) {
    open_long_file();
    std::array<std::uint8_t, 300> buffer{};
    std::uint32_t length = 300;
    ASSERT_TRUE(read_binary_chunked(h, id, 0, 0, 300, buffer, &length)) << error_text();
    EXPECT_EQ(300u, length);
    ASSERT_EQ(3u, rdr->log().size());
    const std::uint8_t les[] = {128, 128, 44}, p1s[] = {0, 0, 1}, p2s[] = {0, 128, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(les[i], rdr->log()[i].le);
        EXPECT_EQ(p1s[i], rdr->log()[i].p1);
        EXPECT_EQ(p2s[i], rdr->log()[i].p2);
    }
    EXPECT_EQ(reader::find_file(rdr->config().card, 0x0300)->content, Bytes(buffer.begin(), buffer.end()));
}

// The second chunk would end at byte 256, past the capacity of 200, so the read stops before
// requesting it. The failure is local, so the card status stays 9000.
TEST_F(CardCommandsTest, ChunkThatDoesNotFitStopsWithTheCardStatusStill9000) {
    open_long_file();
    std::array<std::uint8_t, 300> buffer{};
    std::uint32_t length = 200;  // capacity
    EXPECT_FALSE(read_binary_chunked(h, id, 0, 0, 300, buffer, &length));
    EXPECT_EQ(200u, length);
    EXPECT_EQ(0, error_text().rfind("Not enough space to store data from the smart card. Needed space: 256 bytes, "
                                    "available space: 200 bytes", 0));
    EXPECT_EQ(0x9000, status_code());
    EXPECT_EQ(0u, buffer[200]);  // nothing past the capacity
}

// Only the second request fails, with 6581, so the length reports the 128 bytes of the first chunk
// and the log holds two commands.
TEST_F(CardCommandsTest, FailingChunkEndsTheReadWithItsStatusWord) {
    open_long_file();
    rdr->fail_request(rdr->request_count() + 2, reader::Fault::status_word(0x6581));
    std::array<std::uint8_t, 300> buffer{};
    std::uint32_t length = 300;
    EXPECT_FALSE(read_binary_chunked(h, id, 0, 0, 300, buffer, &length));
    EXPECT_EQ(128u, length);
    EXPECT_EQ(0x6581, status_code());
    EXPECT_NE(std::string::npos, error_text().find("Smart card status: 65 81"));
    EXPECT_NE(std::string::npos, error_text().find("sc__readBinary__unlimited() error."));
    EXPECT_EQ(2u, rdr->log().size());
}

// The file is written from offset 50 but the data from its own first byte: 200 bytes become Lc 128
// then 72. Asking for 201 bytes from a 200-byte span is refused.
TEST_F(CardCommandsTest, ChunkedUpdateWritesFromTheDataStart) {
    open_long_file();
    Bytes data(200);
    std::iota(data.begin(), data.end(), std::uint8_t{100});
    ASSERT_TRUE(update_binary_chunked(h, id, 0, 50, 200, data)) << error_text();
    ASSERT_EQ(2u, rdr->log().size());
    EXPECT_EQ(128u, rdr->log()[0].lc);
    EXPECT_EQ(72u, rdr->log()[1].lc);
    const auto& content = reader::find_file(rdr->config().card, 0x0300)->content;
    EXPECT_EQ(data, Bytes(content.begin() + 50, content.begin() + 250));
    EXPECT_FALSE(update_binary_chunked(h, id, 0, 0, 201, data));  // more than the data holds
}

// Each OS byte needs a full open and close, because the card's answer to SELECT changes with it.
TEST_F(CardCommandsTest, SelectEfTakesTheSizeTagOfTheCardOsVersion) {
    for (std::uint8_t os : std::initializer_list<std::uint8_t>{1, 4, 7, 8}) {
        rdr->config().card.os_byte = os;
        open_long_file();
        std::uint32_t size = 0;
        ASSERT_TRUE(select_ef(h, id, long_file, &size)) << int{os};
        EXPECT_EQ(300u, size) << int{os};
        EXPECT_TRUE(power_down_and_unlock(h, id));
        locked = false;
        unselect_card_reader(h, id);
        close_card_reader(h);
    }
    // The loop has already closed the reader, so the handle is cleared to keep TearDown from
    // closing it a second time.
    h = platform::invalid_handle;
}

struct FciCase {
    const char* name;
    Bytes answer;
    std::uint32_t os;
    FciStatus status;
    std::uint32_t size;
};

// Sizes are big-endian: 02 F9 is 761 and 01 00 is 256. When a size tag repeats, the later one (00
// 20 = 32) wins.
TEST(Fci, FileSizeByTagAndVersionAndBadAnswers) {
    const FciCase cases[] = {
        {"tag 81 on OS 4", {0x6F, 0x04, 0x81, 0x02, 0x02, 0xF9}, 4, FciStatus::ok, 761},
        {"tag 80 on OS 5", {0x6F, 0x08, 0x81, 0x02, 0x00, 0x10, 0x80, 0x02, 0x01, 0x00}, 5, FciStatus::ok, 256},
        {"tag 81 ignored on OS 6", {0x6F, 0x04, 0x81, 0x02, 0x02, 0xF9}, 6, FciStatus::ok, 0},
        {"last one counts", {0x6F, 0x08, 0x80, 0x02, 0x00, 0x10, 0x80, 0x02, 0x00, 0x20}, 5, FciStatus::ok, 32},
        {"wrong tag", {0x62, 0x04, 0x80, 0x02, 0x00, 0x10}, 5, FciStatus::no_fci, 0},
        {"length below 3", {0x6F, 0x02, 0x80, 0x00}, 5, FciStatus::no_fci, 0},
        {"length past the answer", {0x6F, 0x10, 0x80, 0x02, 0x00, 0x10}, 5, FciStatus::malformed, 0},
        {"object past its parent", {0x6F, 0x04, 0x80, 0x05, 0x00, 0x10, 0x00, 0x00, 0x00}, 5, FciStatus::malformed, 0},
        {"empty", {}, 5, FciStatus::no_fci, 0},
    };
    for (const FciCase& c : cases) {
        // Starting from 99 shows every case writes the size, including 0 on failure and on the
        // ignored tag.
        std::uint32_t size = 99;
        EXPECT_EQ(c.status, parse_fci_file_size(c.answer, c.os, &size)) << c.name;
        EXPECT_EQ(c.size, size) << c.name;
    }
}

// The 0x80 marker and zeros always add bytes, so a full 16-byte block grows to 24 and 5 bytes grow
// to 8. A nonzero byte after the marker makes the padding invalid.
TEST(SecureMessagingPadding, SixteenBytesBecomeTwentyFour) {
    EXPECT_EQ(24u, padded_length(16));
    EXPECT_EQ(8u, padded_length(5));
    Bytes data(16, 0xAB), padded(24, 0xFF);
    pad(data, padded);
    EXPECT_EQ(0x80, padded[16]);
    EXPECT_EQ(Bytes(7, 0), Bytes(padded.begin() + 17, padded.end()));
    std::size_t n = 0;
    EXPECT_TRUE(unpadded_length(padded, &n));
    EXPECT_EQ(16u, n);
    padded[20] = 1;
    EXPECT_FALSE(unpadded_length(padded, &n));
}

}  // namespace
}  // namespace token_test
