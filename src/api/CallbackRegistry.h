// The C callbacks registered so far, of all three kinds: a function may be
// registered once, for one kind.
#pragma once

#include <vector>

namespace dromel {

using CallbackRegistryList = std::vector<const void*>;
// Filled while the channel opens, before any command arrives; never emptied.
extern CallbackRegistryList CallbackRegistry;

bool IsCallbackRegistered(const void* callback);
void RegisterCallback(const void* callback);

}  // namespace dromel
