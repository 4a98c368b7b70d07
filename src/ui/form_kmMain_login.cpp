// The login page and the loading of the entry list into the grid.
#include <QWidget>
#include <vector>

#include "common/Unit_commonFn.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/SysUtils.h"
#include "service/dm_database.h"
#include "ui/form_kmMain.h"
#include "ui_form_kmMain.h"

namespace {
// Asks before an action that needs the service while it is reported offline; only Yes goes on.
void askWhenOffline(bool online, const QString& question) {
  if (online) return;
  if (MessageDlgPosHelp(question, TMsgDlgType::mtInformation, mbYes | mbNo) != mrYes) Abort();
}

// A list this long leaves enough freed memory behind to be worth handing back; below it, handing
// back costs more time than the memory is worth.
constexpr int kReleaseFromEntries = 50000;

// Holds the grid's painting back for its lifetime: a list load paints the grid once, filtered,
// instead of first unfiltered and then again.
class PaintingHeldBack {
 public:
  explicit PaintingHeldBack(TTMSFMXGrid* grid) : grid_(grid) { grid_->BeginUpdate(); }
  ~PaintingHeldBack() { grid_->EndUpdate(); }
  PaintingHeldBack(const PaintingHeldBack&) = delete;
  PaintingHeldBack& operator=(const PaintingHeldBack&) = delete;

 private:
  TTMSFMXGrid* grid_;
};
}  // namespace

void TFormKMMain::bLoginClick() {
  askWhenOffline(Online, QStringLiteral("You are not online, still try logging in?"));
  if (!dmDatabase->LoginSuccessful(ui->eLoginEmail->text(), ui->eLoginPass->text())) {
    ShowMessage(QStringLiteral("Login failed, try again."));
    return;
  }
  // Saved before the checks below, so a refused user's address is kept too.
  setConfigDataStr(QStringLiteral("User Details"), QStringLiteral("Email"), ui->eLoginEmail->text());
  const TUserLogin& ud = dmDatabase->ud;
  if (!ud.Verified) {
    ShowMessage(QStringLiteral("You are not a verified user.\r\nPlease verify your account then try again."));
    return;
  }
  if (!ud.UserActive) {
    ShowMessage(QStringLiteral("You are not an active user.\r\nPlease contact Corvane for any queries."));
    return;
  }
  SetLoggedIn();
  LoadPWData();
}

void TFormKMMain::eLoginPassKeyUp(int& Key, QChar&, Qt::KeyboardModifiers) {
  if (Key == kVkReturn) bLoginClick();
}

void TFormKMMain::LoadPWData() {
  askWhenOffline(Online, QStringLiteral("You are not online, still try loading data?"));
  TTMSFMXGrid* grid = ui->gPL;
  const PaintingHeldBack paintOnce(grid);
  removeListRows();
  grid->Filter().clear();
  grid->Clear();

  dmDatabase->sqlCon->Close();
  dmDatabase->ssmPL->Close();
  TClientDataSet* cds = dmDatabase->cdsPL;
  cds->Close();
  grid->SaveDataSetData = false;
  dmDatabase->ssmPL->Params.ParamByName(QStringLiteral("UserID")).SetAsInteger(dmDatabase->ud.UserID);
  cds->Open();

  // The grid keeps its own copy: header = field names, one text row per record, in the result's order.
  grid->SetContent(recordTexts(*cds));

  grid->SaveDataSetData = true;
  ProcessMessages();
  const bool large = cds->RecordCount() >= kReleaseFromEntries;
  cds->Close();
  if (large) ReleaseFreedMemory();
  ApplyGridFilter();
}

void TFormKMMain::removeListRows() {
  // The grid removes only rows it shows.
  TTMSFMXGrid* grid = ui->gPL;
  grid->UnHideRowsAll();
  if (grid->RowCount() > 1) grid->RemoveRows(1, grid->RowCount() - 1);
}

void TFormKMMain::sbRefetchClick() {
  LoadPWData();
}
