/*
 * Translates command codes into constant texts. BuildCommandNames fills a map from a fixed table,
 * and GetCommandName searches the global CommandNames, which must therefore be constructed before
 * the first lookup.
 */
#include "protocol/CommandNames.h"

namespace dromel {
namespace {

constexpr const char* kInvalidCommandCode = "Invalid command code";

struct NamedCode {
  BYTE code;
  const char* name;
};

constexpr NamedCode kNames[] = {
    {1, "bind request"},
    {2, "bind response"},
    {3, "bind commit"},
    {4, "create WIA device manager"},
    {5, "reply the result of creating WIA device manager"},
    {6, "destroy WIA device manager"},
    {7, "reply the result of destroying WIA device manager"},
    {8, "prepare to receive command data from virtual channel"},
    {9, "receive data of command from virtual channel"},
    {10, "execute the command"},
    {11, "result of preparing to receive command data from virtual channel"},
    {12, "result of receiving data of command from virtual channel"},
    {13, "result of execute the command"},
};

}  // namespace

CommandNameMap BuildCommandNames() {
  CommandNameMap names;
  // The map stores pointers to string literals, so nothing needs freeing; emplace would keep the
  // first entry if a code appeared twice.
  for (const auto& entry : kNames) names.emplace(entry.code, entry.name);
  return names;
}

const char* GetCommandName(BYTE code) {
  // A lookup by find adds nothing to the map: code 14 yields the end iterator and so the fallback
  // text.
  const auto found = CommandNames.find(code);
  return found == CommandNames.end() ? kInvalidCommandCode : found->second;
}

}  // namespace dromel
