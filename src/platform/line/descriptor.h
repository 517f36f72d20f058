// What a descriptor the board says it left open for the door is in this process.
#pragma once

namespace parcelon::platform {

enum class DescriptorKind { kClosed, kSocket, kTerminal, kOther };

// Looks, without reading or changing anything.
DescriptorKind descriptor_kind(int fd);

}  // namespace parcelon::platform
