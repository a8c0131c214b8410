// Answers the host's create, destroy and dispatch commands against the local
// WIA service; the callbacks run on the dispatcher's request workers.
#pragma once

#include <cstdint>

#include "win32.h"

namespace dromel {

// Called by every open; the registrations after the first are refused and logged.
void RegisterWiaCallbacks();

void OnCOMCreate(void* context, std::uint32_t sequence, const GUID* clsid, const GUID* iid, std::uint32_t tag);
void OnCOMDestroy(void* context, std::uint32_t sequence, std::uint32_t objectId, std::uint32_t tag);
void OnCOMDispatch(void* context, std::uint32_t sequence, std::uint32_t objectId, std::uint32_t method,
                   const std::uint8_t* data, std::uint32_t size, std::uint32_t tag);

}  // namespace dromel
