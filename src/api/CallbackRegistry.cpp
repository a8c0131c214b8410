/*
 * Searches the list linearly by address; RegisterCallback appends without a check, so callers must
 * ask IsCallbackRegistered first.
 */
#include "api/CallbackRegistry.h"

#include <algorithm>

namespace dromel {

bool IsCallbackRegistered(const void* callback) {
  return std::find(CallbackRegistry.begin(), CallbackRegistry.end(), callback) != CallbackRegistry.end();
}

void RegisterCallback(const void* callback) { CallbackRegistry.push_back(callback); }

}  // namespace dromel
