// Reports the construction and destruction of a static object to the
// platform's test observer, so that tests can check the order. Declared
// right after its object: built after it, destroyed before it.
#pragma once

#include "win32.h"

#if !defined(_WIN32)
#include "qor/session.h"

namespace dromel {
class StaticLifetimeNote {
 public:
  explicit StaticLifetimeNote(const char* name) : name_(name) { qorplat::QorNoteStaticLifetime(name_, true); }
  ~StaticLifetimeNote() { qorplat::QorNoteStaticLifetime(name_, false); }
  StaticLifetimeNote(const StaticLifetimeNote&) = delete;
  StaticLifetimeNote& operator=(const StaticLifetimeNote&) = delete;

 private:
  const char* name_;
};
}  // namespace dromel

#define DROMEL_NOTE_STATIC(name) static ::dromel::StaticLifetimeNote g_note_##name(#name)
#else
#define DROMEL_NOTE_STATIC(name) static_assert(true)
#endif
