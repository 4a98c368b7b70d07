// Entry actions of the main window: view, new, edit, delete, go to URL, copy login and password.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <cstdint>
#include <memory>

#include "common/Unit_commonFn.h"
#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Grid.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"
#include "platform/rtl/SysUtils.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "ui/form_kmMain.h"
#include "ui/form_piEntry.h"
#include "ui_form_kmMain.h"

namespace {

namespace row = EntryListRow;

// The row checks: false after their message, and the action simply returns.
bool rowChosen(const TTMSFMXGrid& grid) {
  if (grid.RowCount() < 2) {
    ShowMessage(QStringLiteral("No data in the list."));
    return false;
  }
  if (grid.Selected() < 1) {
    ShowMessage(QStringLiteral("No data is selected."));
    return false;
  }
  return true;
}

void requireOnline(bool online) {
  if (online) return;
  ShowMessage(QStringLiteral("No access to the cloud.\r\nPlease try again when you are online."));
  Abort();
}

QString selectedCell(const TTMSFMXGrid& grid, int column) {
  return grid.Cells(column, grid.Selected());
}

// Hands text to the system clipboard through the hidden edit. An empty text leaves the clipboard as
// it was. A secret carries the hint that keeps clipboard managers from recording it.
void copyToClipboard(QLineEdit& handOver, const QString& text, bool secret) {
  handOver.setText(text);
  handOver.selectAll();
  const QString selection = handOver.selectedText();
  if (!selection.isEmpty()) {
    auto data = std::make_unique<QMimeData>();
    data->setText(selection);
    if (secret) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data.release());
  }
  handOver.clear();
}

using InitEntry = void (TformpiEntry::*)(std::int32_t, QDateTime, QString, QString, QString, QString, QString,
                                         QString, QString);

// Fills the dialog from the selected row; a cell that does not convert raises before the dialog shows.
void fillFromRow(TformpiEntry& dialog, InitEntry init, const TTMSFMXGrid& grid) {
  const std::int32_t entryId = StrToInt(selectedCell(grid, row::kEntryId));
  const QDateTime entryDate = StrToDateTime(selectedCell(grid, row::kEntryDate));
  (dialog.*init)(entryId, entryDate, selectedCell(grid, row::kGroupName),
                 selectedCell(grid, row::kAccountTitle), selectedCell(grid, row::kLoginName),
                 selectedCell(grid, row::kCipherPassword), selectedCell(grid, row::kWebsiteUrl),
                 selectedCell(grid, row::kNote), selectedCell(grid, row::kFavourite));
}

QString asciiLower(QString text) {
  for (QChar& c : text)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  return text;
}

}  // namespace

void TFormKMMain::sbViewPWClick() {
  TestLoggedInStatus();
  if (!rowChosen(*ui->gPL)) return;
  const auto dialog = std::make_unique<TformpiEntry>(this);
  fillFromRow(*dialog, &TformpiEntry::InitViewEntry, *ui->gPL);
  dialog->ShowModal();
}

void TFormKMMain::sbNewPWClick() {
  TestLoggedInStatus();
  requireOnline(Online);
  const auto dialog = std::make_unique<TformpiEntry>(this);
  dialog->InitNewEntry();
  if (dialog->ShowModal() == mrOk) LoadPWData();
}

void TFormKMMain::sbEditPWClick() {
  TestLoggedInStatus();
  if (!rowChosen(*ui->gPL)) return;
  requireOnline(Online);
  const auto dialog = std::make_unique<TformpiEntry>(this);
  fillFromRow(*dialog, &TformpiEntry::InitEditEntry, *ui->gPL);
  if (dialog->ShowModal() == mrOk) LoadPWData();
}

void TFormKMMain::sbDelPWClick() {
  TestLoggedInStatus();
  if (!rowChosen(*ui->gPL)) return;
  requireOnline(Online);
  if (MessageDlgPosHelp(QStringLiteral("You are about to delete selected entry!\r\nIt will be permanently "
                                       "deleted.\r\n\r\nDelete it now?"),
                        TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
    Abort();
  std::int32_t entryId = StrToInt(selectedCell(*ui->gPL, row::kEntryId));
  // The proxy is built on the connection as the last remote action left it, and released right
  // after the call.
  const bool deleted =
      TServerMethodsKMClient(dmDatabase->sqlCon->DBXConnection()).piDel(entryId, dmDatabase->ud.UserID);
  if (deleted)
    LoadPWData();
  else
    ShowMessage(QStringLiteral("Failed to delete entry."));
}

void TFormKMMain::sbGoToURLClick() {
  TestLoggedInStatus();
  if (!rowChosen(*ui->gPL)) return;
  const QString url = selectedCell(*ui->gPL, row::kWebsiteUrl);
  if (url.isEmpty()) {
    ShowMessage(QStringLiteral("No URL found."));
    return;
  }
  const QString head = asciiLower(url.left(4));
  if (head == u"http")
    OpenCommand(url);
  else if (head == u"www.")  // the desktop's opener takes a bare "www.host" for a file name
    OpenCommand(QStringLiteral("https://") + url);
  else
    ShowMessage(QStringLiteral("Not a valid URL."));
}

void TFormKMMain::sbCopyLNClick() {
  TestLoggedInStatus();
  if (!rowChosen(*ui->gPL)) return;
  copyToClipboard(*ui->eClipBoard, selectedCell(*ui->gPL, row::kLoginName), false);
}

void TFormKMMain::sbCopyPWClick() {
  TestLoggedInStatus();
  if (!rowChosen(*ui->gPL)) return;
  copyToClipboard(*ui->eClipBoard, DecryptData(selectedCell(*ui->gPL, row::kCipherPassword)), true);
}

void TFormKMMain::gPLDblClick() {
  if (Online)
    sbEditPWClick();
  else
    sbViewPWClick();
}
