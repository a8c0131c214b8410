/*
 * Returns the dispatcher singleton as its interface, so callers never include its class.
 */
#include "protocol/WIACommandDispatcherFactory.h"

#include "protocol/WIACommandDispatcher.h"

namespace dromel {

IWIACommandDispatcher* WIACommandDispatcherFactory::GetDispatcher() { return WIACommandDispatcher::GetInstance(); }

}  // namespace dromel
