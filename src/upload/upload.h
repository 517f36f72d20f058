// The upload dialogue: the caller fills in a message form, sends or names a file, writes a
// short message and posts it to the base.
#pragma once

#include "context/door.h"

namespace parcelon {

void UPLOAD(Door& door);

}  // namespace parcelon
