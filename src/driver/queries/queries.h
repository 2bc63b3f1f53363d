// Everything the driver can be asked about the pre-boot user and the machine, in one include:
// tagged data, plain-handle queries, low-level queries and the boot configuration sector.
#pragma once

#include "driver/queries/boot_config.h"
#include "driver/queries/machine_queries.h"
#include "driver/queries/tag_queries.h"
#include "driver/queries/token_queries.h"
