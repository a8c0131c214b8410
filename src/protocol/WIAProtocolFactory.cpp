/*
 * Returns the WIAProtocol singleton as an interface pointer; callers don't own it.
 */
#include "protocol/WIAProtocolFactory.h"

#include "protocol/WIAProtocol.h"

namespace dromel {

IWIAProtocol* WIAProtocolFactory::GetProtocol() { return WIAProtocol::GetInstance(); }

}  // namespace dromel
