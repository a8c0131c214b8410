// What the session prints: one readable line per step under the step's
// label, detail lines beneath it, and failures, which --quiet never hides.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "WiaClient.h"

namespace session {

class Output {
 public:
  Output(std::FILE* out, bool quiet);

  void Step(const std::string& label, const std::string& text);
  // A line beneath the step's, indented.
  void Detail(const std::string& text);
  // Shown even when quiet: what failed. Returns false for the step to return.
  bool Fail(const std::string& label, const std::string& what);
  // Any line, shown even when quiet.
  void Always(const std::string& text);
  // A detail line drawn over the one drawn before (on a terminal only);
  // EndRedraw keeps the last one and goes to the next line.
  void Redraw(const std::string& text);
  void EndRedraw();
  // Whether the output is a terminal, where lines can be redrawn.
  bool Terminal() const { return terminal_; }
  std::FILE* File() const { return out_; }
  bool Quiet() const { return quiet_; }

 private:
  std::FILE* out_;
  bool quiet_;
  bool terminal_;
  std::size_t drawn_ = 0;  // the length of the line redrawn last, 0 when none
};

// "0x80004005 (Unspecified error)": the code and the system's text for it.
std::string StatusText(std::uint32_t status);
std::string Hex(std::uint32_t value);
// UTF-16 text as the terminal shows it (non-ASCII units as '?').
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view text);

}  // namespace session
