// The tile on a token edition: the security driver of the edition, the simulated reader with
// the demo card (its password the pre-boot password "Secret12", its keys shared with the driver;
// on "Bastion" and "Roamer" reached through the driver), and the token layer bound as the module
// binds it at load. On "E-Tessera" and "BIO" the driver is one that leaves the password's check
// and change to the card.
#pragma once
#include <string>

#include "dialogs/dialog_templates.h"
#include "module/token_binding.h"
#include "platform/host/ui_model.h"
#include "reader/reader_sim.h"
#include "tile_fixture.h"

namespace tile_test {

namespace reader = dvx::sim::reader;

inline constexpr const char* preboot_password = "Secret12";

class TokenTileTest : public TileTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        TileTest::SetUp();
        reader::ReaderConfig card = reader::demo_reader();
        card.card.password_block = reader::password_value(preboot_password);
        reader::set_history(card.card, 0, card.card.password_block);
        rdr = reader::install(std::move(card), through_driver() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{reader::reader_device_name});
        if (through_driver()) reader::route_through_driver(*rdr, *drv);
        dvx::module::bind_token_layer();
    }
    void TearDown() override {
        TileTest::TearDown();
        rdr.reset();
    }
    sim::Config config() const override {
        sim::Config c = sim::demo_config(edition(), "alice", preboot_password);
        reader::share_keys(reader::demo_reader(), c);
        if (!through_driver()) c.driver_generation = 4;
        c.card_status = 1;
        return c;
    }
    virtual std::string edition() const { return GetParam(); }
    bool through_driver() const { return edition() == "Bastion" || edition() == "Roamer"; }

    // The unlock of alice, whose Windows password is stored.
    void unlock_ready() {
        dvx::host::machine().set_session_user(u"alice", u"PC1");
        ASSERT_EQ(0u, dvx::logon::save_credential(u"alice", u"Win-pass1", u""));
    }
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE unlock_with(const char16_t* password) {
        offer(CPUS_UNLOCK_WORKSTATION);
        select();
        type(4, password);
        Serialized s;
        serialize(s);
        EXPECT_EQ(S_OK, s.hr);
        return s.response;
    }
    // The token's presence as both the reader and the driver see it.
    void set_card(bool present) {
        if (present)
            rdr->insert_card();
        else
            rdr->remove_card();
        drv->config().card_status = present ? 1u : 0u;
    }

    static bool shown(std::uint32_t dialog) { return dvx::host::ui_model().closed.count(dialog) != 0; }
    static bool box_said(const std::string& text) {
        for (const auto& b : dvx::host::ui_model().message_boxes)
            if (dvx::host::to_utf8(b.text).find(text) != std::string::npos) return true;
        return false;
    }

    std::shared_ptr<reader::ReaderSim> rdr;
};

}  // namespace tile_test
