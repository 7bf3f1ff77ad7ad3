// Lookups of the system's own addresses in the current configuration.
#include <cstring>

#include "common/address.h"
#include "common/config.h"

namespace {

// The configuration in force: one per process, read at the program's start
// (or edited by plconfig), and how the manager finds a zone's domain.
struct InForce {
    // Null until cfg_set_current is called; the lookups below then return null or leave the
    // address as it is.
    ConfigRecord* config = nullptr;
    // Asked only when the configuration's adept flag is zero.
    const char* (*zone_domain_lookup)(int zone) = nullptr;
};
InForce g_in_force;

}  // namespace

void cfg_set_current(ConfigRecord* config) { g_in_force.config = config; }
ConfigRecord* cfg_current() { return g_in_force.config; }

AddressList* cfg_system_addresses() {
    return g_in_force.config ? g_in_force.config->system : nullptr;
}

// alist_first and alist_next fill `out`; the first system address in `net` is returned as `out`,
// null if there is none.
FtnAddress* sysaddr_by_net(int net, FtnAddress* out) {
    AddressList* list = cfg_system_addresses();
    if (!list) return nullptr;
    for (FtnAddress* p = alist_first(list, out); p; p = alist_next(list, out))
        if (p->net == net) return out;
    return nullptr;
}

// An empty domain on either side matches any domain. With no address in the zone, the first (main)
// address is returned, so null comes only from an absent or empty list.
FtnAddress* sysaddr_for_zone(int zone, const char* domain, FtnAddress* out) {
    AddressList* list = cfg_system_addresses();
    if (!list) return nullptr;
    for (FtnAddress* p = alist_first(list, out); p; p = alist_next(list, out)) {
        if (p->zone != zone) continue;
        if (domain[0] == '\0' || p->domain[0] == '\0' || text_iequal(p->domain, domain)) return out;
    }
    return alist_first(list, out);
}

void addr_set_zone_domain_lookup(const char* (*lookup)(int zone)) {
    g_in_force.zone_domain_lookup = lookup;
}

void addr_fill_domain(FtnAddress* address) {
    if (address->domain[0] != '\0' || !g_in_force.config) return;
    const char* name = nullptr;
    // Adept: the domain entry for the zone, else the first domain in the list.
    if (g_in_force.config->adept) {
        for (DomainEntry* d = g_in_force.config->domains; d; d = d->next)
            if (d->zone == address->zone) {
                name = d->name;
                break;
            }
        if (!name && g_in_force.config->domains) name = g_in_force.config->domains->name;
    } else if (g_in_force.zone_domain_lookup) {
        name = g_in_force.zone_domain_lookup(address->zone);
    }
    if (name) {
        // Cut to fit the field and always terminated.
        size_t n = strnlen(name, sizeof address->domain - 1);
        memcpy(address->domain, name, n);
        address->domain[n] = '\0';
    }
}
