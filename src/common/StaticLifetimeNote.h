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
  // kept: the object is never destroyed, so its end is not reported.
  explicit StaticLifetimeNote(const char* name, bool kept = false) : name_(name), kept_(kept) {
    qorplat::QorNoteStaticLifetime(name_, true);
  }
  ~StaticLifetimeNote() {
    if (!kept_) qorplat::QorNoteStaticLifetime(name_, false);
  }
  StaticLifetimeNote(const StaticLifetimeNote&) = delete;
  StaticLifetimeNote& operator=(const StaticLifetimeNote&) = delete;

 private:
  const char* name_;
  bool kept_;
};
}  // namespace dromel

#define DROMEL_NOTE_STATIC(name) static ::dromel::StaticLifetimeNote g_note_##name(#name)
#define DROMEL_NOTE_KEPT_STATIC(name) static ::dromel::StaticLifetimeNote g_note_##name(#name, true)
#else
#define DROMEL_NOTE_STATIC(name) static_assert(true)
#define DROMEL_NOTE_KEPT_STATIC(name) static_assert(true)
#endif
