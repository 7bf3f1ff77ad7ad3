// Lookups of the system's own addresses in the current configuration.
#include <cstring>

#include "common/address.h"
#include "common/config.h"

static ConfigRecord* current_config = nullptr;
static const char* (*zone_domain_lookup)(int zone) = nullptr;

void cfg_set_current(ConfigRecord* config) { current_config = config; }
ConfigRecord* cfg_current() { return current_config; }

AddressList* cfg_system_addresses() { return current_config ? current_config->system : nullptr; }

FtnAddress* sysaddr_by_net(int net, FtnAddress* out) {
    AddressList* list = cfg_system_addresses();
    if (!list) return nullptr;
    for (FtnAddress* p = alist_first(list, out); p; p = alist_next(list, out))
        if (p->net == net) return out;
    return nullptr;
}

FtnAddress* sysaddr_for_zone(int zone, const char* domain, FtnAddress* out) {
    AddressList* list = cfg_system_addresses();
    if (!list) return nullptr;
    for (FtnAddress* p = alist_first(list, out); p; p = alist_next(list, out)) {
        if (p->zone != zone) continue;
        if (domain[0] == '\0' || p->domain[0] == '\0' || text_iequal(p->domain, domain)) return out;
    }
    return alist_first(list, out);
}

void addr_set_zone_domain_lookup(const char* (*lookup)(int zone)) { zone_domain_lookup = lookup; }

void addr_fill_domain(FtnAddress* address) {
    if (address->domain[0] != '\0' || !current_config) return;
    const char* name = nullptr;
    if (current_config->adept) {
        for (DomainEntry* d = current_config->domains; d; d = d->next)
            if (d->zone == address->zone) {
                name = d->name;
                break;
            }
        if (!name && current_config->domains) name = current_config->domains->name;
    } else if (zone_domain_lookup) {
        name = zone_domain_lookup(address->zone);
    }
    if (name) {
        size_t n = strnlen(name, sizeof address->domain - 1);
        memcpy(address->domain, name, n);
        address->domain[n] = '\0';
    }
}
