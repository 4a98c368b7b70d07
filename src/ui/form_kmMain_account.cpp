// Openers of the account dialogs and the about box, and the web links of the main window.
#include <memory>

#include "common/Unit_commonFn.h"
#include "platform/forms/Dialogs.h"
#include "platform/rtl/SysUtils.h"
#include "ui/WebLinks.h"
#include "ui/form_ChangePW.h"
#include "ui/form_ResetPW.h"
#include "ui/form_VerifyAcc.h"
#include "ui/form_about.h"
#include "ui/form_createnewaccount.h"
#include "ui/form_kmMain.h"

namespace {
void refuseOffline(bool online, const QString& message) {
  if (online) return;
  ShowMessage(message);
  Abort();
}

// One dialog per opening, released when it closes, also when showing it fails. The main window is
// its parent so that it stands centred over it.
template <class Dialog>
void showDialog(TFormKMMain* owner) {
  const auto dialog = std::make_unique<Dialog>(owner);
  dialog->ShowModal();
}
}  // namespace

void TFormKMMain::bNewAccClick() {
  refuseOffline(Online, QStringLiteral("You are not online, try later when you are online."));
  showDialog<TformCreateNewAccount>(this);
}

void TFormKMMain::bVerifyAccClick() {
  refuseOffline(Online, QStringLiteral("You are not online, try later when you are online."));
  showDialog<TformVerifyAcc>(this);
}

void TFormKMMain::miChangePWClick() {
  TestLoggedInStatus();
  refuseOffline(Online, QStringLiteral("No access to the cloud.\r\nPlease try again when you are online."));
  showDialog<TformChangePW>(this);
}

void TFormKMMain::bResetPWClick() {
  if (!Online) {
    ShowMessage(QStringLiteral("You are not online, try when you are online."));
    return;
  }
  showDialog<TformResetPW>(this);
}

void TFormKMMain::htmAboutKMAnchorClick(const QString& anchor) {
  OpenCommand(anchor);
}

void TFormKMMain::lblWebsiteClick() {
  OpenCommand(kMakerWebSite);
}

void TFormKMMain::mUserGuideClick() {
  OpenCommand(kUserGuide);
}

void TFormKMMain::MenuItem6Click() {
  showDialog<TformAbout>(this);
}
