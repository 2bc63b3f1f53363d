// One verification round with the BioAPI framework, and what the round hands the framework:
// the version, the sensor module's identifier and the memory functions.
#include <array>
#include <span>

#include "diag/error_text.h"
#include "diag/log.h"
#include "fingerprint/bioapi_binding.h"
#include "fingerprint/framework_memory.h"
#include "fingerprint/fingerprint_bir.h"
#include "fingerprint/verification.h"
#include "platform/global_memory.h"
#include "util/byte_cursor.h"

namespace dvx::fingerprint {

namespace {

constexpr bioapi::Version version{1, 10};

// Sensor modules by name; the identifier is the first 16 bytes of an entry. The first entry is
// the one in use.
constexpr std::array<std::array<char, 17>, 2> sensor_modules = {{
    {"UPEKEssTfmMulti"},
    {"STMTouchChipMF01"},
}};


// The memory functions the framework and the module allocate with: zero-filled global memory
// blocks, which a module may also free or resize with the Global functions; the framework's
// reference argument unused.
void* DVX_BIOAPI memory_allocate(std::uint32_t size, void*) { return platform::global_alloc_zeroed(size); }
void DVX_BIOAPI memory_free(void* block, void*) { platform::global_free(block); }
void* DVX_BIOAPI memory_reallocate(void* block, std::uint32_t size, void*) {
    return platform::global_realloc(block, size);
}
// An array whose size does not fit 32 bits is refused rather than handed over short.
void* DVX_BIOAPI memory_allocate_array(std::uint32_t count, std::uint32_t size, void*) {
    if (size != 0 && count > 0xFFFFFFFFu / size) return nullptr;
    return platform::global_alloc_zeroed(count * size);
}

const bioapi::MemoryFuncs memory_functions{memory_allocate, memory_free, memory_reallocate, memory_allocate_array,
                                           nullptr};

// The framework's view of the record: its header, and the opaque data right behind it.
bool read_bir(const std::uint8_t* bytes, std::uint32_t size, bioapi::Bir* bir) {
    if (!bytes) return false;
    util::ByteReader in(std::span<const std::uint8_t>(bytes, size));
    bioapi::BirHeader& h = bir->header;
    h.length = in.le32();
    h.header_version = in.u8();
    h.type = in.u8();
    h.format.owner = in.le16();
    h.format.id = in.le16();
    h.quality = static_cast<std::int8_t>(in.u8());
    h.purpose = in.u8();
    h.factors_mask = in.le32();
    if (in.failed() || h.length < bir_header_size || h.length > size) return false;
    bir->biometric_data = std::span<const std::uint8_t>(bytes, size).subspan(bir_header_size).data();
    bir->signature = nullptr;
    return true;
}

// A release step after the verification: a failure replaces the result so far.
std::uint32_t released(std::uint32_t status, const char* text, const char* line, std::uint32_t result) {
    if (status == bioapi::ok) return result;
    diag::add_error_text_front("%s", text);
    diag::log_line(line, status);
    return status;
}

}  // namespace

const bioapi::Version& framework_version() { return version; }

const bioapi::Uuid* sensor_module_id() {
    static bioapi::Uuid id{};
    for (std::size_t i = 0; i < sizeof id; ++i) id[i] = static_cast<std::uint8_t>(sensor_modules[0][i]);
    return &id;
}

const bioapi::MemoryFuncs& framework_memory_functions() { return memory_functions; }

std::uint32_t verify_fingerprint_bir(const std::uint8_t* bir_bytes, std::uint32_t bir_size, int* match) {
    int ignored = 0;
    int& matched = match ? *match : ignored;
    matched = 0;
    diag::clear_error_text();
    bioapi::Bir bir{};
    if (!read_bir(bir_bytes, bir_size, &bir)) {
        diag::set_error_text("Invalid fingerprint data.");
        diag::log_line("Invalid fingerprint record.");
        return verify_invalid_data;
    }

    const bioapi::Uuid* module = sensor_module_id();
    std::uint32_t status = bioapi::init(&framework_version(), 0, nullptr, 0, nullptr);
    if (status != bioapi::ok) {
        diag::add_error_text_front("Cannot initialize BioAPI 1.1 framework.");
        diag::log_line("  Cannot initialize BioAPI 1.1 framework (0x%X).\n", status);
        return status;
    }
    status = bioapi::module_load(module, 0, nullptr, nullptr);
    if (status != bioapi::ok) {
        diag::add_error_text_front("Cannot open TFM/ESS BSP module.");
        diag::log_line("  Cannot open TFM/ESS BSP module (0x%X).", status);
        // The framework was initialised: leave it as it was found.
        bioapi::terminate();
        return status;
    }
    bioapi::ModuleHandle handle = 0;
    status = bioapi::module_attach(module, &framework_version(), &memory_functions, 0, 0, 0, 0, nullptr, 0, nullptr,
                                   &handle);
    if (status != bioapi::ok) {
        diag::add_error_text_front("Cannot attach TFM/ESS BSP module.");
        diag::log_line("  Cannot attach TFM/ESS BSP module (0x%X).", status);
        bioapi::module_unload(module, nullptr, nullptr);
        bioapi::terminate();
        return status;
    }

    const bioapi::Far max_far = 1;
    const bioapi::Bool far_precedence = 1;
    bioapi::InputBir stored{};
    stored.form = bioapi::input_full_bir;
    stored.input.bir = &bir;
    bioapi::Bool result = 0;
    bioapi::Far far_achieved = 0;
    std::uint32_t outcome = bioapi::verify(handle, &max_far, nullptr, &far_precedence, &stored, nullptr, &result,
                                           &far_achieved, nullptr, nullptr, -1, nullptr);
    if (outcome != bioapi::ok) {
        diag::add_error_text_front("Fingerprint verification failed (0x%X).", outcome);
        diag::log_line("  Cannot verify fingerprint (0x%X).", outcome);
    } else {
        matched = result != 0 ? 1 : 0;
    }

    outcome = released(bioapi::module_detach(handle), "Cannot detach TFM/ESS BSP module.",
                       "  Cannot detach TFM/ESS BSP module (0x%X).", outcome);
    outcome = released(bioapi::module_unload(module, nullptr, nullptr), "Cannot close TFM/ESS BSP module.",
                       "  Cannot close TFM/ESS BSP module (0x%X).", outcome);
    return released(bioapi::terminate(), "Cannot terminate BioAPI 1.1 framework.",
                    "  Cannot terminate BioAPI 1.1 framework (0x%X).", outcome);
}

}  // namespace dvx::fingerprint
