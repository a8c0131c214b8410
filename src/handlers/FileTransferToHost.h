// The image file that WIA wrote for a WIA 1 file transfer, sent to the
// host's callback object in blocks (request 104) from the handler's own
// worker, one block in flight at a time, then deleted.
#pragma once

#include <cstdint>

#include "handlers/RemoteObjectBase.h"
#include "win32.h"

namespace dromel {

// The largest block of one request.
inline constexpr std::int32_t kFileBlockBytes = 65536;

// Standing in for the host's status where the request never reached the
// host (the C API could not send it): the transfer must not read on into
// a closed channel and report success.
inline constexpr HRESULT kHostRequestNotSent = kRequestNotDelivered;

// What the transfer returns when the file cannot be opened (a positive
// status, not an HRESULT).
inline constexpr ULONG kFileNotOpened = 1006;

// Sends the file named `fileName` (a wide name, opened and deleted by that
// very name) to the host object `remoteId`: blocks at message 2, then the
// end message 4 carrying the status reached so far. Returns the host's
// answer to the end message, kFileNotOpened when the file cannot be opened
// (nothing is sent and the file is kept), or kHostRequestNotSent when the
// end message could not be sent. Exceptions (the buffer's allocation, the
// requests' building) leave it; the file is closed on every way out.
ULONG TransferFileToHost(LPCOLESTR fileName, ULONG remoteId, ULONG tag);

// Builds one request 104 with `length` bytes from `data` (none when 0),
// sends it and waits for the host's answer. Returns the host's status, or
// kHostRequestNotSent when the C API could not send it.
ULONG SendFileXFerCallback(std::int32_t message, std::int32_t status, std::int32_t percentComplete,
                           std::int32_t offset, std::int32_t length, std::int32_t reserved, std::int32_t resLength,
                           const BYTE* data, ULONG remoteId, ULONG tag);

}  // namespace dromel
