#include "Output.h"

#include "win32.h"

namespace session {
namespace {

constexpr int kLabelWidth = 15;

}  // namespace

void Output::Step(const std::string& label, const std::string& text) {
  if (!quiet_) std::fprintf(out_, "  %-*s %s\n", kLabelWidth, label.c_str(), text.c_str());
}

void Output::Detail(const std::string& text) {
  if (!quiet_) std::fprintf(out_, "  %-*s   %s\n", kLabelWidth, "", text.c_str());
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
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "no text for this code";
  return Hex(status) + " (" + message + ")";
}

std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (const char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

std::u16string Widen(std::string_view text) {
  std::u16string wide;
  for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

}  // namespace session
