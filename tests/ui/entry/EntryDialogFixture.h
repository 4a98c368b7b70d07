#pragma once
// The entry dialog against the stand-in vault service, without the main window: a settings file in
// a temporary folder that names the vault, the data module with a logged-in user, scripted boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "EntryControls.h"
#include "common/unit_Encryption.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/ParamStr.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "support/ScriptedDialogHost.h"
#include "support/VaultProcess.h"
#include "ui/form_piEntry.h"

class EntryDialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    ASSERT_GT(vault.port(), 0) << "the stand-in service did not start";
    previousParamStr0 = ParamStr(0);
    SetParamStr0(folder.filePath(QStringLiteral("corvane-keymira")));
    writeSettings(QString());
    dmDatabase = new TdmDatabase();
    userId = vault.createAccount(kEmail, kPassword, true, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    ASSERT_GT(userId, 0);
    // The program's connection is bound to the account, as after the main window's login.
    ASSERT_TRUE(dmDatabase->LoginSuccessful(kEmail, kPassword));
    ASSERT_EQ(dmDatabase->ud.UserID, userId);
  }

  void TearDown() override {
    delete dmDatabase;
    dmDatabase = nullptr;
    TForm::ClearModalHooks();
    SetParamStr0(previousParamStr0);
  }

  // The settings file: the vault's endpoint followed by `userDetails` (lines of "User Details").
  void writeSettings(const QString& userDetails) {
    QString text = QStringLiteral("[Remote Server]\nServer IP=127.0.0.1\nServer port=%1\n").arg(vault.port());
    if (!userDetails.isEmpty()) text += QStringLiteral("[User Details]\n") + userDetails;
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  QString settingsPath() const { return folder.filePath(QStringLiteral("corvanekm.cpf")); }

  QString settingsText() const {
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  static std::unique_ptr<TformpiEntry> makeDialog() { return std::make_unique<TformpiEntry>(nullptr); }

  // A new-mode dialog with every field the save checks filled in.
  static std::unique_ptr<TformpiEntry> filledNewDialog(const QString& password = QStringLiteral("pa55word")) {
    auto dialog = makeDialog();
    dialog->InitNewEntry();
    EntryControls(*dialog).eAT->setText(QStringLiteral("Bank"));
    EntryControls(*dialog).eLN->setText(QStringLiteral("ada"));
    EntryControls(*dialog).ePW->setText(password);
    return dialog;
  }

  // Clicks Save as a user would; the dialog's handlers swallow their own silent abort.
  static int save(TformpiEntry& dialog) {
    EntryControls(dialog).bSave->click();
    return dialog.ModalResult();
  }

  // Shows the dialog, clicks Save inside it, then Cancel; true when Save left it open.
  static bool saveKeepsOpen(TformpiEntry& dialog) {
    bool open = false;
    TForm::PushModalHook([&](TForm& form) {
      EntryControls(dialog).bSave->click();
      open = form.isVisible();
      EntryControls(dialog).bCancel->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    return open;
  }

  // The user's entries as the service lists them, in the columns of the entry list row.
  std::vector<QStringList> storedEntries() {
    VaultClient client(vault);
    client.logIn(kEmail, kPassword);
    TDataSet* list = client.proxy().piGetList(userId);
    std::vector<QStringList> rows;
    for (list->First(); !list->Eof(); list->Next()) {
      QStringList row;
      for (int c = 0; c < list->FieldCount(); ++c) row << list->Fields(c).AsString();
      rows.push_back(row);
    }
    return rows;
  }

  std::int32_t storeEntry(const QString& title, const QString& password, const QDateTime& date) {
    VaultClient client(vault);
    client.logIn(kEmail, kPassword);
    std::int32_t itemId = 0;
    EXPECT_TRUE(client.proxy().piCreateNew(itemId, userId, EntryListRow::kGroupPersonal, title,
                                           QStringLiteral("ada"), EncryptData(password), QString(), QString(),
                                           date, false));
    return itemId;
  }

  static inline const QString kEmail = QStringLiteral("ada@example.org");
  static inline const QString kPassword = QStringLiteral("Secret#123");
  VaultProcess vault;
  QTemporaryDir folder;
  ScriptedDialogHost dialogs;
  std::int32_t userId = 0;

 private:
  QString previousParamStr0;
};
