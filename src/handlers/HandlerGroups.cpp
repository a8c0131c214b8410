#include "handlers/HandlerGroups.h"

namespace dromel {

std::span<const std::span<const HandlerEntry>> HandlerGroups() {
  // Built on first use: the groups' entries are constants of other files.
  static const std::span<const HandlerEntry> kGroups[] = {
      QorWiaDevMgr::Entries(),       QorWiaDevMgr2::Entries(),      QorEnumWIA_DEV_INFO::Entries(),
      QorWiaPropertyStorage::Entries(), QorWiaItem::Entries(),     QorWiaItem2::Entries(),
      QorWiaDataTransfer::Entries(), QorWiaTransfer::Entries(),     QorEnumWiaItem2::Entries(),
      QorEnumWIA_FORMAT_INFO::Entries(), QorEnumSTATPROPSTG::Entries(), QorEnumWiaItem::Entries(),
  };
  return kGroups;
}

}  // namespace dromel
