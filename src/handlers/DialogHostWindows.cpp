// Placeholder until the windows are built: no window is made, so every
// dialog is shown without an owner.
#include "handlers/DialogHostWindows.h"

namespace dromel {

std::atomic<HWND> DialogHostWindow{nullptr};
std::atomic<HWND> DialogHostWindow2{nullptr};

void CreateInvisibleWindowWIA1() {}
void HideDialogHostWindow() {}
void DestroyDialogHostWindow() {}
void SetUpDialogHostWindow2() {}
void TearDownDialogHostWindow2() {}

}  // namespace dromel
