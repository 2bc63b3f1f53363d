// The framework's calls that the stand-in does not carry out: each takes the arguments the
// standard gives it (so that the callee removes the right number of bytes under stdcall) and
// answers "not supported".
#include "bioapi/standin_state.h"

using standin::Return;
using standin::u32;
using P = void*;

// Parameters are unnamed and unused; only their types matter, because under stdcall the function
// itself removes its arguments from the stack, so the list must match the standard's in total
// size. On 32-bit x86 Windows, where STANDIN_BIOAPI means stdcall, u32 and P are both 4 bytes, so
// BioAPI_VerifyMatch with eleven parameters removes 44 bytes.
#define STANDIN_UNSUPPORTED(name, ...)                                   \
    STANDIN_EXPORT Return STANDIN_BIOAPI name(__VA_ARGS__) { return standin_status::not_supported; }

STANDIN_UNSUPPORTED(BioAPI_QueryDevice, u32, P)
STANDIN_UNSUPPORTED(BioAPI_FreeBIRHandle, u32, u32)
STANDIN_UNSUPPORTED(BioAPI_GetBIRFromHandle, u32, u32, P)
STANDIN_UNSUPPORTED(BioAPI_GetHeaderFromHandle, u32, u32, P)
STANDIN_UNSUPPORTED(BioAPI_EnableEvents, u32, P)
STANDIN_UNSUPPORTED(BioAPI_SetGUICallbacks, u32, P, P, P, P)
STANDIN_UNSUPPORTED(BioAPI_SetStreamCallback, u32, P, P)
STANDIN_UNSUPPORTED(BioAPI_StreamInputOutput, u32, P, P)
STANDIN_UNSUPPORTED(BioAPI_Capture, u32, u32, P, u32, P)
STANDIN_UNSUPPORTED(BioAPI_CreateTemplate, u32, P, P, P, P)
STANDIN_UNSUPPORTED(BioAPI_Process, u32, P, P)
STANDIN_UNSUPPORTED(BioAPI_VerifyMatch, u32, P, P, P, P, P, P, P, P, P, P)
STANDIN_UNSUPPORTED(BioAPI_IdentifyMatch, u32, P, P, P, P, P, u32, u32, P, P, u32)
STANDIN_UNSUPPORTED(BioAPI_Enroll, u32, u32, P, P, P, u32, P)
STANDIN_UNSUPPORTED(BioAPI_Identify, u32, P, P, P, P, u32, u32, P, P, u32, P)
STANDIN_UNSUPPORTED(BioAPI_Import, u32, P, u32, u32, P)
STANDIN_UNSUPPORTED(BioAPI_SetPowerMode, u32, u32)
STANDIN_UNSUPPORTED(BioAPI_DbOpen, u32, P, u32, P, P)
STANDIN_UNSUPPORTED(BioAPI_DbClose, u32, u32)
STANDIN_UNSUPPORTED(BioAPI_DbCreate, u32, P, u32, P)
STANDIN_UNSUPPORTED(BioAPI_DbDelete, u32, P)
STANDIN_UNSUPPORTED(BioAPI_DbSetCursor, u32, u32, P, P)
STANDIN_UNSUPPORTED(BioAPI_DbFreeCursor, u32, P)
STANDIN_UNSUPPORTED(BioAPI_DbStoreBIR, u32, P, u32, P)
STANDIN_UNSUPPORTED(BioAPI_DbGetBIR, u32, u32, P, P, P)
STANDIN_UNSUPPORTED(BioAPI_DbGetNextBIR, u32, P, P, P)
STANDIN_UNSUPPORTED(BioAPI_DbQueryBIR, u32, u32, P, P)
STANDIN_UNSUPPORTED(BioAPI_DbDeleteBIR, u32, u32, P)
STANDIN_UNSUPPORTED(BioAPI_EnumModules, P, u32, P, P)
