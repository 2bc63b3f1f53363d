// A stand-in for the person at the screen: records every message box and answers the two
// password prompts from queues (an empty queue answers Cancel).
#pragma once
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "logon/logon_ui.h"

namespace logon_test {

// Every lambda that install() puts into the logon UI table reaches this single instance through
// get(). Each test reads the recorded boxes and the prompt counts from it after the code under
// test has run.
struct FakeUi {
    std::vector<std::string> boxes;
    std::deque<std::pair<int, std::string>> password_answers;
    std::deque<std::pair<int, std::string>> dorvanix_answers;
    int password_prompts = 0;
    int dorvanix_prompts = 0;

    static FakeUi& get() {
        static FakeUi ui;
        return ui;
    }
    // The instance is reset before the table is rewired, so no recorded boxes, queued answers or
    // counts carry over from an earlier test.
    static void install() {
        get() = FakeUi{};
        auto& t = dvx::logon::logon_ui();
        t.message_box = [](const char* text, std::uint32_t) -> std::int32_t {
            get().boxes.emplace_back(text);
            return 1;
        };
        // Plain-text boxes go to the same recorder, so boxes and shown() cover both kinds of
        // message box.
        t.message_box_text = t.message_box;
        t.prompt_password = [](const char*, char* out, std::uint32_t size) -> int {
            ++get().password_prompts;
            return answer(get().password_answers, out, size);
        };
        // The size comes in by pointer, but only its value is read, so the caller's size is never
        // changed.
        t.prompt_dorvanix_password = [](char* out, std::uint32_t* size) -> int {
            ++get().dorvanix_prompts;
            return answer(get().dorvanix_answers, out, *size);
        };
    }
    // Zeroing the whole buffer first means a cancel from an empty queue leaves an empty string.
    // strncpy copies at most size - 1 bytes, so the last byte stays zero: with size 4, the answer
    // "hello" arrives as "hel".
    static int answer(std::deque<std::pair<int, std::string>>& queue, char* out, std::uint32_t size) {
        std::memset(out, 0, size);
        if (queue.empty()) return dvx::logon::prompt_cancel;
        auto [result, text] = queue.front();
        queue.pop_front();
        std::strncpy(out, text.c_str(), size - 1);
        return result;
    }
    // This is a substring search over every box recorded since install(), not just the last one.
    bool shown(const std::string& part) const {
        for (const auto& b : boxes)
            if (b.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace logon_test
