#include "ui/form_piEntry.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "common/Unit_commonFn.h"
#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"
#include "platform/rtl/SysUtils.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "ui/AccountDialogs.h"
#include "ui/unit_passwordGen.h"
#include "ui_form_piEntry.h"

namespace {

using EntryListRow::kGroupAll;
using EntryListRow::kGroupPersonal;
using EntryListRow::kGroupWork;

// The cipher text of a longer password does not fit the service's column.
constexpr qsizetype kMaxCipherLength = 250;
constexpr std::int32_t kShortestSuggestion = 8;
// Suggestions past 31 characters can never be saved; the bound only keeps an absurd setting from
// freezing the dialog or exhausting memory.
constexpr std::int32_t kLongestSuggestion = 1024;

std::int32_t groupCode(const QString& group) {
  if (group == u"Personal") return kGroupPersonal;
  if (group == u"Work") return kGroupWork;
  return kGroupAll;
}

// The cipher keeps only the low byte of each code unit, so anything above U+00FF would come back as
// a different password.
bool cipherKeepsIntact(const QString& password) {
  return std::all_of(password.cbegin(), password.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QPixmap wandPicture() {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(92, 64, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(2.5, 13.5), QPointF(9.5, 6.5));
  painter.setPen(QPen(QColor(226, 168, 0), 1.4, Qt::SolidLine, Qt::RoundCap));
  const QPointF tip(12, 4);
  painter.drawLine(tip + QPointF(-3, 0), tip + QPointF(3, 0));
  painter.drawLine(tip + QPointF(0, -3), tip + QPointF(0, 3));
  painter.drawLine(tip + QPointF(-2, -2), tip + QPointF(2, 2));
  painter.drawLine(tip + QPointF(-2, 2), tip + QPointF(2, -2));
  return picture;
}

}  // namespace

TformpiEntry::TformpiEntry(QWidget* owner) : TForm(owner), ui(new Ui::TformpiEntry) {
  ui->setupUi(this);
  setFixedDialogFrame(*this, 475, 369);
  liftLengthLimits({ui->eiID, ui->eAT, ui->eLN, ui->ePW, ui->eURL, ui->ceGroup->lineEdit()});
  ui->ceGroup->setCurrentIndex(-1);
  ui->dED->setMinimumDate(QDate(100, 1, 1));
  // Shows the date only; the time of day stays in the value and is saved with it.
  ui->dED->setDisplayFormat(FormatSettings().ShortDateFormat);
  // The wand sits inside the password field; the text must not run under it.
  ui->ePW->setTextMargins(0, 0, ui->EditButton1->width(), 0);
  ui->Image1->setPixmap(wandPicture());
  ui->Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

  connect(ui->bSave, &QPushButton::clicked, this, guarded([this] { bSaveClick(); }));
  connect(ui->bCancel, &QPushButton::clicked, this, guarded([this] { bCancelClick(); }));
  connect(ui->EditButton1, &QToolButton::clicked, this, guarded([this] { EditButton1Click(); }));

  FormCreate();
}

TformpiEntry::~TformpiEntry() = default;

void TformpiEntry::FormCreate() {
  minPassLength = std::max(getConfigDataInt(QStringLiteral("User Details"),
                                            QStringLiteral("Min password length"), kShortestSuggestion),
                           kShortestSuggestion);
}

void TformpiEntry::InitNewEntry() {
  setWindowTitle(QStringLiteral("Create New Password Entry"));
  newEntry = true;
  showDate(Now());
  ui->ceGroup->setCurrentText(QStringLiteral("All"));
}

void TformpiEntry::InitEditEntry(std::int32_t piID, QDateTime eDate, QString grp, QString AT, QString LN,
                                 QString PW, QString url, QString note, QString Fav) {
  setWindowTitle(QStringLiteral("Edit Password Entry"));
  fillEntry(false, piID, eDate, grp, AT, LN, PW, url, note, Fav);
}

void TformpiEntry::InitViewEntry(std::int32_t piID, QDateTime eDate, QString grp, QString AT, QString LN,
                                 QString PW, QString url, QString note, QString Fav) {
  setWindowTitle(QStringLiteral("Viewing Password Entry"));
  fillEntry(true, piID, eDate, grp, AT, LN, PW, url, note, Fav);
  ui->bSave->hide();
  ui->bCancel->setText(QStringLiteral("Close"));
}

// Edit and view fill alike; view also locks each field as it is filled.
void TformpiEntry::fillEntry(bool readOnly, std::int32_t piID, const QDateTime& eDate, const QString& grp,
                             const QString& AT, const QString& LN, const QString& PW, const QString& url,
                             const QString& note, const QString& Fav) {
  newEntry = false;
  ui->eiID->setText(QString::number(piID));
  showDate(eDate);
  ui->dED->setReadOnly(true);
  ui->ceGroup->setCurrentText(grp);
  ui->ceGroup->setReadOnly(readOnly);
  ui->eAT->setText(AT);
  ui->eAT->setReadOnly(readOnly);
  ui->eLN->setText(LN);
  ui->eLN->setReadOnly(readOnly);
  ui->ePW->setText(DecryptData(PW));
  ui->ePW->setReadOnly(readOnly);
  ui->EditButton1->setVisible(!readOnly);
  ui->eURL->setText(url);
  ui->eURL->setReadOnly(readOnly);
  showNote(note);
  ui->mNote->setReadOnly(readOnly);
  ui->cbFv->setChecked(Fav == u"Yes");
  ui->cbFv->setEnabled(!readOnly);
}

// The date edit may adjust what it is given (its range, its time zone); the note box's plain text
// turns U+00A0 into a blank and U+2028/U+2029 into line feeds. An untouched field must not rewrite
// the entry, so it saves what the dialog was handed.
void TformpiEntry::showDate(const QDateTime& value) {
  ui->dED->setDateTime(value);
  keptDate = {value, ui->dED->dateTime()};
}

void TformpiEntry::showNote(const QString& value) {
  ui->mNote->setPlainText(value);
  keptNote = {value, ui->mNote->toPlainText()};
}

void TformpiEntry::bSaveClick() {
  const auto refuse = [](const QString& message) {
    ShowMessage(message);
    Abort();
  };
  if (ui->ceGroup->currentText().isEmpty()) refuse(QStringLiteral("Please select a Group."));
  if (ui->eAT->text().isEmpty()) refuse(QStringLiteral("Please enter an Account Title."));
  if (ui->eLN->text().isEmpty()) refuse(QStringLiteral("Please enter a Login Name."));
  if (ui->ePW->text().isEmpty()) refuse(QStringLiteral("Please enter Password."));
  if (EncryptData(ui->ePW->text()).size() > kMaxCipherLength) refuse(QStringLiteral("Password is too long."));
  if (!cipherKeepsIntact(ui->ePW->text()))
    refuse(QStringLiteral("Password has characters that cannot be saved."));
  if (!piEntrySaved()) refuse(QStringLiteral("Failed to save the data."));
  SetModalResult(mrOk);
}

bool TformpiEntry::piEntrySaved() {
  const QString cipher = EncryptData(ui->ePW->text());
  if (cipher.isEmpty() || cipher.size() > kMaxCipherLength) return false;

  const std::int32_t groupId = groupCode(ui->ceGroup->currentText());
  if (groupId == kGroupAll) ui->ceGroup->setCurrentText(QStringLiteral("All"));

  if (!dmDatabase->initDSSConnection()) return false;
  TServerMethodsKMClient proxy(dmDatabase->sqlCon->DBXConnection());
  std::int32_t itemId = newEntry ? 0 : StrToInt(ui->eiID->text());
  const auto save = newEntry ? &TServerMethodsKMClient::piCreateNew : &TServerMethodsKMClient::piEdit;
  return (proxy.*save)(itemId, dmDatabase->ud.UserID, groupId, ui->eAT->text(), ui->eLN->text(), cipher,
                       ui->eURL->text(), keptNote.toSave(ui->mNote->toPlainText()),
                       keptDate.toSave(ui->dED->dateTime()), ui->cbFv->isChecked());
}

void TformpiEntry::bCancelClick() {
  SetModalResult(mrCancel);
}

void TformpiEntry::EditButton1Click() {
  ui->ePW->setText(GetNewPassword());
}

QString TformpiEntry::GetNewPassword() {
  return suggestPassword(std::min(minPassLength, kLongestSuggestion));
}
