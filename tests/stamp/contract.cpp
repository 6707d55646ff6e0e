// contract.cpp - compile-time check that the stamp tool looks for the slot the
// launcher defines: the same section name and the same size.
#include <string_view>

#include "jre.h"
#include "slot.h"

static_assert(std::string_view(kSlotSection) == JRE_COMMAND_SECTION, "section name");
static_assert(kSlotSize == JRE_COMMAND_SIZE, "slot size");
