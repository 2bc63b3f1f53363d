// Enrolled fingerprint data for the simulated driver, ready-made for the cases a test or cpsim
// wants: no finger, one or several fingers, a record of length 0, a record that runs past the
// end of the data, and data longer than the module's 7000-byte cache. The fingers and the case
// names are inline, so that a program steering a sensor (cpsim.exe) takes them without the driver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dvx::sim::secdrv {

// The template of demo finger k (k = 0 is the finger demo_config enrols on "BIO").
inline std::vector<std::uint8_t> demo_finger(int k) {
    std::vector<std::uint8_t> finger(96);
    const auto seed = static_cast<std::uint8_t>(0xA5 + 0x11 * k);
    for (std::size_t i = 0; i < finger.size(); ++i) finger[i] = static_cast<std::uint8_t>(seed ^ i);
    return finger;
}
// A finger that no case below enrols (the cases use demo fingers 0 to 2): on the sensor it never
// matches, whichever fingers the driver holds.
inline std::vector<std::uint8_t> unenrolled_finger() { return demo_finger(3); }

// One record as the driver stores it: marker 03 00 00 00, a length, the template. A negative
// length means the template size + 4, as a well-formed record has it.
struct FingerRecord {
    std::vector<std::uint8_t> templ;
    std::int64_t length = -1;
};
// Count byte (the number of records unless count >= 0 says otherwise), then TLV 0x49F9.
std::vector<std::uint8_t> make_fingerprint_records(const std::vector<FingerRecord>& records, int count = -1);

enum class FingerprintCase {
    none,              // no finger enrolled: empty data
    one,               // demo finger 0
    several,           // demo fingers 0, 1 and 2
    zero_length,       // demo finger 0, then a record with L = 0 (N = 2)
    past_end,          // demo finger 0, then a record whose L runs past the data (N = 2)
    oversized,         // one template of 7990 bytes: more than 7000 bytes of data
};
std::vector<std::uint8_t> fingerprint_case_data(FingerprintCase c);

struct FingerprintCaseName {
    const char* name;
    FingerprintCase value;
};
inline constexpr FingerprintCaseName fingerprint_case_names[] = {
    {"none", FingerprintCase::none},         {"one", FingerprintCase::one},
    {"several", FingerprintCase::several},   {"zero-length", FingerprintCase::zero_length},
    {"past-end", FingerprintCase::past_end}, {"oversized", FingerprintCase::oversized}};

// "none", "one", "several", "zero-length", "past-end", "oversized"; false for another name.
inline bool fingerprint_case_by_name(const std::string& name, FingerprintCase* c) {
    for (const auto& n : fingerprint_case_names) {
        if (name == n.name) {
            *c = n.value;
            return true;
        }
    }
    return false;
}

}  // namespace dvx::sim::secdrv
