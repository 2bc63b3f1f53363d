/*
 * Maps the platform name the driver reports to an Edition through a fixed table compared without
 * regard to case; a null name or one not in the table, such as the empty name of a failed query,
 * becomes other.
 */
#include "driver/queries/edition.h"

#include "driver/queries/machine_queries.h"
#include "util/text.h"

namespace dvx::driver {

Edition edition_from_name(const char* name) {
    if (!name) return Edition::other;
    struct Named {
        const char* name;
        Edition edition;
    };
    static constexpr Named names[] = {{"Software", Edition::software}, {"E-Tessera", Edition::e_tessera},
                                      {"BIO", Edition::bio},           {"Bastion", Edition::bastion},
                                      {"Roamer", Edition::roamer},     {"Unknown", Edition::unknown}};
    for (const auto& n : names)
        if (util::equals_ignore_case(name, n.name)) return n.edition;
    return Edition::other;
}

Edition current_edition() { return edition_from_name(get_platform_name()); }

}  // namespace dvx::driver
