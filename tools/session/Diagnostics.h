// The driver's diagnostics as a trace controller and consumer see them: the
// tool enables the sessions before the driver loads and, after each step,
// prints what arrived when asked to (--log, --trace). The always-on lines
// are always collected, so that a failed step can show those of its moment.
// Only the native platform layer can observe them.
#pragma once

#include <cstdio>

namespace session {

class Diagnostics {
 public:
  Diagnostics(bool log, bool trace, std::FILE* out);
  ~Diagnostics();
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // Prints and drops everything written since the last call; the
  // always-on lines also when `failed` though --log was not given.
  void Flush(bool failed = false);

 private:
  bool log_;
  bool trace_;
  std::FILE* out_;
};

}  // namespace session
