// The images: the scan item's transfer of the kind --transfer names, with
// its progress line, each page written to --out and checked against the
// service's checksum. The driver of this build carries out no transfer
// yet, so the step reports that and the session goes on without images.
#include "Session.h"

namespace session {

bool AcquireImages(SessionContext& s) {
  s.imagesNote = "image transfer not available in this build";
  s.out.Step("images", std::string(TransferName(s.options.transfer)) + " transfer from " +
                           s.items[*s.scanItem].name + " skipped: " + s.imagesNote);
  return true;
}

}  // namespace session
