// The maintenance run's purge: delivered, killed and expired messages leave the base, the rest
// are renumbered from 1, and the rebuilt set replaces the live one.
#pragma once

#include <chrono>
#include <string_view>

#include "context/door.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon {

// The entries of the directory a purge looks at when the base needs no rebuild: rebuild files
// an interrupted purge left, in any letter case, and the claims of uploads. A maintenance run
// lists them at its start in the one pass over the directory that also looks for the settings
// file, and hands that listing to PURGE.
bool purge_looks_at(std::string_view name);

// Purges the message base in the current directory, reporting on the local screen. Returns when
// done; a base that cannot be rebuilt is left as it was. While another node writes the base
// the purge waits, saying so, for at most `patience`, then gives up without a change.
// `listed_at_start`, when given, holds every entry purge_looks_at() takes, read before the
// purge began; a base that needs no rebuild is then cleared without reading the directory.
void PURGE(Door& door, std::chrono::milliseconds patience = msgbase::kLockPatience,
           const platform::DirectoryNames* listed_at_start = nullptr);

}  // namespace parcelon
