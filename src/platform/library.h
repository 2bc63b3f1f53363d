// Dynamic library port: LoadLibrary / GetProcAddress / FreeLibrary.
#pragma once
#include <string_view>

#include "platform/types.h"

namespace dvx::platform {

Handle library_load(std::string_view name);  // invalid_handle and the thread's last error on failure
void* library_symbol(Handle library, std::string_view name);
void library_free(Handle library);

}  // namespace dvx::platform
