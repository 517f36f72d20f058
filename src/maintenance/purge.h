// The maintenance run's purge: delivered, killed and expired messages leave the base, the rest
// are renumbered from 1, and the rebuilt set replaces the live one.
#pragma once

#include <chrono>

#include "context/door.h"
#include "msgbase/msgbase.h"

namespace parcelon {

// Purges the message base in the current directory, reporting on the local screen. Returns when
// done; a base that cannot be rebuilt is left as it was. While another node writes the base
// the purge waits, saying so, for at most `patience`, then gives up without a change.
void PURGE(Door& door, std::chrono::milliseconds patience = msgbase::kLockPatience);

}  // namespace parcelon
