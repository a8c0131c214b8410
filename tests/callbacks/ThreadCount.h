// The threads of this process, counted by the system: a proxy's sending
// thread exists exactly while the proxy does, so the count shows that no
// proxy outlived its test.
#pragma once

#include "support/ResourceCounts.h"

namespace callbacktest {

using testsupport::ThreadCount;
using testsupport::ThreadCountFallsTo;

}  // namespace callbacktest
