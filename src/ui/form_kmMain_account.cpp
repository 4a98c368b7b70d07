// Openers of the account dialogs and the about box, and the web links of the main window.
#include "ui/form_kmMain.h"

void TFormKMMain::bNewAccClick() {}
void TFormKMMain::bVerifyAccClick() {}
void TFormKMMain::miChangePWClick() {}
void TFormKMMain::bResetPWClick() {}
void TFormKMMain::htmAboutKMAnchorClick(const QString&) {}
void TFormKMMain::lblWebsiteClick() {}
void TFormKMMain::mUserGuideClick() {}
void TFormKMMain::MenuItem6Click() {}
