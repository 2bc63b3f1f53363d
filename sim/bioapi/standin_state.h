// The stand-in's process-wide state: the framework's and the module's lifetime, the attached
// sessions with the application's memory functions, the finger on the sensor, the injected
// fault and the counters.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bioapi/bioapi_abi.h"
#include "bioapi/standin_control.h"

namespace standin {

// A session of an attached module. Its work area lives in memory taken through the
// application's memory functions, so a wrong function table shows at once.
struct Session {
    MemoryFuncs memory{};
    void* work_area = nullptr;
};

struct State {
    u32 init_depth = 0;
    u32 loaded = 0;
    u32 next_handle = 0x100;
    std::map<u32, Session> sessions;
    s32 finger_kind = biosim_no_finger;
    std::vector<u8> finger;
    std::string fault_entry;  // empty: no fault
    u32 fault_status = 0;
    BioSimCounters counters{};
};

State& state();

// The injected status when entry is the faulty call, else 0.
u32 injected(const char* entry);

// The sensor module this framework knows: "UPEKEssTfmMulti" with two zero bytes.
bool known_module(const u8* uuid);

void* take_memory(Session& s, u32 size);
void give_back(Session& s, void* block);

}  // namespace standin
