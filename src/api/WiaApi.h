// The exported C API through which the rest of the driver, and any module
// that loads it, reaches the protocol engine. No exception leaves a function.
#pragma once

#include <cstdint>

#include "common/Export.h"
#include "win32.h"

extern "C" {
// context is the pointer given at registration, passed back untouched. The GUIDs are gone once the
// callback returns, so a callback that defers its work must copy them first.
typedef void (*WIACOMCreateCallback)(void* context, std::uint32_t sequence, const GUID* clsid, const GUID* iid,
                                     std::uint32_t tag);
typedef void (*WIACOMDestroyCallback)(void* context, std::uint32_t sequence, std::uint32_t objectId,
                                      std::uint32_t tag);
typedef void (*WIACOMDispatchCallback)(void* context, std::uint32_t sequence, std::uint32_t objectId,
                                       std::uint32_t method, const std::uint8_t* data, std::uint32_t size,
                                       std::uint32_t tag);
}

// Answers kWIABadParameter for a null callback and kWIABadCallback for a function already
// registered for any kind. reserved is ignored. Nothing in this API removes a callback, so context
// must stay valid while commands can arrive.
DROMEL_EXPORT std::uint32_t WIA_AddCOMCreateCallback(void* context, WIACOMCreateCallback callback,
                                                     std::uint32_t reserved);
DROMEL_EXPORT std::uint32_t WIA_AddCOMDestroyCallback(void* context, WIACOMDestroyCallback callback,
                                                      std::uint32_t reserved);
DROMEL_EXPORT std::uint32_t WIA_AddCOMDispatchCallback(void* context, WIACOMDispatchCallback callback,
                                                       std::uint32_t reserved);
// status and objectId are read as well as written, so set both before the call. After an exception
// they are left as they were.
DROMEL_EXPORT std::uint32_t WIA_COMCreate(const GUID* clsid, const GUID* iid, std::uint32_t* status,
                                          std::uint32_t* objectId, std::uint32_t tag);
DROMEL_EXPORT std::uint32_t WIA_COMCreateReply(std::uint32_t sequence, std::uint32_t status, std::uint32_t objectId,
                                               std::uint32_t tag);
// kWIASuccess means that the request was answered; the outcome of the destruction itself is in
// *status.
DROMEL_EXPORT std::uint32_t WIA_COMDestroy(std::uint32_t objectId, std::uint32_t* status, std::uint32_t tag);
DROMEL_EXPORT std::uint32_t WIA_COMDestroyReply(std::uint32_t sequence, std::uint32_t status, std::uint32_t tag);
// data must not be null, even when size is 0. A method that failed remotely still gives
// kWIASuccess, so check *status too.
DROMEL_EXPORT std::uint32_t WIA_COMDispatch(std::uint32_t objectId, std::uint32_t method, const std::uint8_t* data,
                                            std::uint32_t size, std::uint32_t* status, std::uint8_t** reply,
                                            std::uint32_t* replySize, std::uint32_t tag);
DROMEL_EXPORT std::uint32_t WIA_COMDispatchReply(std::uint32_t sequence, std::uint32_t status,
                                                 const std::uint8_t* data, std::uint32_t size, std::uint32_t tag);
DROMEL_EXPORT std::uint32_t WIA_FreeMemory(void* block);
