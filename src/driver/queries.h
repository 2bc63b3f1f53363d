// Everything the driver can be asked about the pre-boot user and the machine, in one include:
// tagged data, plain-handle queries, low-level queries and the boot configuration sector.
#pragma once

#include "driver/boot_config.h"
#include "driver/machine_queries.h"
#include "driver/tag_queries.h"
#include "driver/token_queries.h"
