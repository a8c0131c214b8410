/*
 * Lays out the session's lines and converts codes and strings for them. Steps, details and redrawn
 * lines are dropped when quiet, while Fail and Always print regardless. Redraw and EndRedraw share
 * the length of the line drawn last: the first uses it to wipe leftovers, the second to know
 * whether a line is still open. Nothing here locks, so callers on several threads must do so
 * themselves.
 */
#include "Output.h"

#include "win32.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace session {
namespace {

constexpr int kLabelWidth = 15;

// The indent is 2 + 15 + 3 = 20 characters. A step's text starts after 2 + 15 + 1 = 18, so details
// sit two further in.
std::string DetailLine(const std::string& text) {
  char indent[32];
  std::snprintf(indent, sizeof(indent), "  %-*s   ", kLabelWidth, "");
  return indent + text;
}

bool IsTerminal(std::FILE* out) {
#if defined(_WIN32)
  return _isatty(_fileno(out)) != 0;
#else
  return isatty(fileno(out)) != 0;
#endif
}

}  // namespace

Output::Output(std::FILE* out, bool quiet) : out_(out), quiet_(quiet), terminal_(IsTerminal(out)) {}

void Output::Step(const std::string& label, const std::string& text) {
  if (!quiet_) std::fprintf(out_, "  %-*s %s\n", kLabelWidth, label.c_str(), text.c_str());
}

void Output::Detail(const std::string& text) {
  if (!quiet_) std::fprintf(out_, "%s\n", DetailLine(text).c_str());
}

void Output::Redraw(const std::string& text) {
  if (quiet_ || !terminal_) return;
  const std::string line = DetailLine(text);
  // Spaces over what is left of a longer line before.
  const int pad = drawn_ > line.size() ? static_cast<int>(drawn_ - line.size()) : 0;
  std::fprintf(out_, "\r%s%*s", line.c_str(), pad, "");
  std::fflush(out_);
  // The padding is not counted. After a line of 50 characters, one of 44 gets six spaces, and the
  // next has only 44 to cover.
  drawn_ = line.size();
}

void Output::EndRedraw() {
  // Zero means no line is open, so a second call adds no empty line.
  if (drawn_ == 0) return;
  std::fputc('\n', out_);
  drawn_ = 0;
}

bool Output::Fail(const std::string& label, const std::string& what) {
  std::fprintf(out_, "  %-*s FAILED: %s\n", kLabelWidth, label.c_str(), what.c_str());
  return false;
}

void Output::Always(const std::string& text) { std::fprintf(out_, "%s\n", text.c_str()); }

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string StatusText(std::uint32_t status) {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, status,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr);
  // When the system has no text, n is 0 and the message is empty, which gets the fallback below.
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "no text for this code";
  return Hex(status) + " (" + message + ")";
}

std::string Narrow(std::u16string_view text) {
  std::string narrow;
  // Works per UTF-16 unit, so a character outside the basic plane becomes two question marks.
  for (const char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

std::u16string Widen(std::string_view text) {
  std::u16string wide;
  // Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would be extended to
  // 0xFFE9.
  for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

}  // namespace session
