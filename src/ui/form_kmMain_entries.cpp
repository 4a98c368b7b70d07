// Entry actions of the main window: view, new, edit, delete, go to URL, copy login and password.
#include "ui/form_kmMain.h"

void TFormKMMain::sbViewPWClick() {}
void TFormKMMain::sbNewPWClick() {}
void TFormKMMain::sbEditPWClick() {}
void TFormKMMain::sbDelPWClick() {}
void TFormKMMain::sbGoToURLClick() {}
void TFormKMMain::sbCopyLNClick() {}
void TFormKMMain::sbCopyPWClick() {}
void TFormKMMain::gPLDblClick() {}
