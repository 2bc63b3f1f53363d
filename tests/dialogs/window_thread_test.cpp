// What a progress window's own thread does while its owner goes on: the window translates its
// caption and text there (init_dialog_frame, set_translated_text) while the owner translates
// its own messages. Real threads, so that ThreadSanitizer (scripts/tsan.sh) watches them too.
#include <atomic>
#include <string>
#include <thread>

#include "dialogs/dialog_frame.h"
#include "dialogs_fixture.h"

namespace dialogs_test {
namespace {

using dvx::dialogs::translated;

struct Expected {
    std::u16string text;
    std::u16string wide_key;  // the translation of the UTF-16 key `wide_key_text`
};
constexpr const char16_t* wide_key_text = u"Cancel";

// Translates text (and the UTF-16 key) again and again on a thread of its own once `go` is set;
// counts the results that are not the expected ones.
class Translator {
public:
    Translator(const std::atomic<bool>& go, const char* text, Expected expected)
        : thread_([this, &go, text, expected = std::move(expected)] {
              while (!go.load()) {
              }
              for (int i = 0; i < 3000; ++i) {
                  if (translated(text) != expected.text) ++wrong_;
                  if (dvx::diag::translate_wide_text(wide_key_text) != expected.wide_key) ++wrong_;
              }
          }) {}
    int join() {
        thread_.join();
        return wrong_;
    }

private:
    int wrong_ = 0;
    std::thread thread_;
};

TEST_F(DialogsTest, TranslationsOnTheWindowThreadAndItsOwnerAtOnceEachGetTheirOwnText) {
    const char* const window_text = "Verifying the e-tessera. Please wait...";
    const char* const owner_text = "Fingerprint mismatch.";
    struct Case {
        std::uint16_t language;
        bool has_table;
    };
    for (const Case c : {Case{0x0407, true}, Case{0x040E, true}, Case{0x0409, false}}) {
        SCOPED_TRACE(c.language);
        dvx::host::machine().set_language(c.language);
        dvx::diag::catalogue_reset();
        const std::u16string wide_key = dvx::diag::translate_wide_text(wide_key_text);
        const Expected window_expected{translated(window_text), wide_key};
        const Expected owner_expected{translated(owner_text), wide_key};
        EXPECT_EQ(window_expected.text != u"Verifying the e-tessera. Please wait...", c.has_table);
        // Both threads find the tables not yet built, as the first window of a process does.
        dvx::diag::catalogue_reset();
        std::atomic<bool> go{false};
        Translator window(go, window_text, window_expected);
        Translator owner(go, owner_text, owner_expected);
        go = true;
        EXPECT_EQ(window.join(), 0);
        EXPECT_EQ(owner.join(), 0);
    }
}

}  // namespace
}  // namespace dialogs_test
