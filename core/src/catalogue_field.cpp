/*
 * Looks a key up among the catalogue's keys, giving nothing when none equals it exactly.
 */
#include "core/catalogue_field.h"

namespace lumora {

std::optional<CatalogueField> catalogueFieldOfKey(std::string_view key)
{
    for (std::size_t i = 0; i < kCatalogueFieldCount; ++i) {
        // The index is cast to the field, so kCatalogueKeys must keep the enum's order.
        if (kCatalogueKeys[i] == key)
            return static_cast<CatalogueField>(i);
    }
    return std::nullopt;
}

} // namespace lumora
