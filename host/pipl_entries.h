// Windows: how the host learns a module's filters from its property-list
// resources (type "PIPL", ids 16000 and 17000, language 1033).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

namespace host {

// Fills module.filters[0] from PIPL 16000 and [1] from PIPL 17000: name,
// category and entry name from the name, catg and 8664 properties, and the
// entry point by looking that name up among the module's exports. `library`
// is the loaded module (HMODULE).
Problem FindFiltersFromResources(void* library, Module& module);

// The part of the above that reads one property list's bytes: name, category
// and entry name (entry is left alone); never reads outside
// [bytes, bytes + size).
Problem ReadFilterProperties(const std::uint8_t* bytes, std::size_t size, FilterInfo& info);

}  // namespace host
