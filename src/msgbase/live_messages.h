// Looking over the live messages of the base without changing anything: the counts a caller is
// shown at logon and in the menu, what a sender still has waiting, the space a sender uses.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

// Calls `visit` with the 128 header bytes (MSGHEADER::stored_field reads them) of every
// message of the live base whose STATUS is not "-", in index order. Index and data file are
// taken under the shared base lock, so both belong to one base while a purge replaces it; the
// pass itself runs without the lock. No base visits nothing and nothing is created; a damaged
// entry or header is passed over. Returns 0 or an error code (kBusy when the lock cannot be had).
int for_each_live(const std::function<void(std::string_view header)>& visit);

// How many live messages hold the user `name` (any letter case and blanks, compared as the
// scan compares names) in `field`: TONAME for the files waiting for them, FROMNAME for the
// files they left that wait still.
int count_live(std::string_view name, std::string MSGHEADER::*field, int& count);

}  // namespace parcelon::msgbase
