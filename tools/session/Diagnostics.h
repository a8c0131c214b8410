// The driver's diagnostics as a trace controller and consumer see them: the
// tool enables the sessions before the driver loads and prints what arrived
// after each step. Only the native platform layer can observe them.
#pragma once

#include <cstdio>

namespace session {

class Diagnostics {
 public:
  Diagnostics(bool log, bool trace, std::FILE* out);
  ~Diagnostics();
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // Prints and drops everything written since the last call.
  void Flush();

 private:
  bool log_;
  bool trace_;
  std::FILE* out_;
};

}  // namespace session
