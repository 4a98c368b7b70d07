#pragma once
// The password-entry dialog: creates (new mode), changes (edit mode) or shows (view mode) one entry.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/forms/Forms.h"

namespace Ui {
class TformpiEntry;
}

class TformpiEntry : public TForm {
  Q_OBJECT
 public:
  // Runs FormCreate, which reads the suggestion length from the settings file.
  explicit TformpiEntry(QWidget* owner);
  ~TformpiEntry() override;

  // The components, reached by their names (ui->ePW, ui->bSave, ...).
  std::unique_ptr<Ui::TformpiEntry> ui;
  // True in new mode: the save creates the entry; false in edit and view mode.
  bool newEntry = false;

  // Exactly one of these puts the dialog into its mode, before it is shown.
  void InitNewEntry();
  void InitEditEntry(std::int32_t piID, QDateTime eDate, QString grp, QString AT, QString LN, QString PW,
                     QString url, QString note, QString Fav);
  void InitViewEntry(std::int32_t piID, QDateTime eDate, QString grp, QString AT, QString LN, QString PW,
                     QString url, QString note, QString Fav);

  void FormCreate();
  void bSaveClick();
  void bCancelClick();
  void EditButton1Click();

 private:
  bool piEntrySaved();
  QString GetNewPassword();
  void fillEntry(bool readOnly, std::int32_t piID, const QDateTime& eDate, const QString& grp,
                 const QString& AT, const QString& LN, const QString& PW, const QString& url,
                 const QString& note, const QString& Fav);

  void showDate(const QDateTime& value);
  void showNote(const QString& value);

  // A value as the dialog was handed it and as its control showed it: while the control still shows
  // that, the save sends the value handed.
  template <class T>
  struct Kept {
    T loaded;
    T shown;
    T toSave(const T& current) const { return current == shown ? loaded : current; }
  };

  std::int32_t minPassLength = 8;
  Kept<QDateTime> keptDate;
  Kept<QString> keptNote;
};
