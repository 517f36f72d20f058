// The maintenance run's purge: delivered, killed and expired messages leave the base, the rest
// are renumbered from 1, and the rebuilt set replaces the live one.
#pragma once

#include "session/session.h"

namespace parcelon {

// Purges the message base in the current directory, reporting on the local screen. Returns when
// done; a base that cannot be rebuilt is left as it was.
void PURGE(Door& door);

}  // namespace parcelon
