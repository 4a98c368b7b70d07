#pragma once
// MainWindowFixture: tests of the main window against the stand-in vault service, offscreen.
//
// Before each test (SetUp):
//   vault     a keymira-vault child on a loopback ephemeral port with a fresh database and outbox;
//   folder    a temporary folder that stands for the executable's folder: ParamStr(0) points into it and
//             its settings file "corvanekm.cpf" names the vault (override initialSettings() to start
//             from another text, or from no file with an empty text);
//   dialogs   a ScriptedDialogHost: records every message, answers questions from its queue;
//   window    the main window (also FormKMMain), created after dmDatabase and shown, so FormCreate and
//             FormShow have run; the connection monitor pauses kProbePauseMs between probes;
//   watchdog  fails a test that runs longer than kWatchdogMs and closes modal windows so that it ends.
// After each test (TearDown): the monitor is stopped, window and data module destroyed, ParamStr(0) and
// the dialog host restored, the vault stopped.
//
// Helpers:
//   ui()                       the window's components: ui().eLoginEmail, ui().gPL, ...
//   waitUntil(pred[, ms])      runs the event loop until pred() holds; false on time-out
//   waitOnline(bool)           until window->Online equals the argument (after vault.stop(), restart())
//   createUser(...)            a verified, active account made through the service; returns it
//   logIn(email, password)     types both on the login page and clicks "Login" (no waiting for Online)
//   logInNewUser()             createUser, waitOnline, logIn; expects the vault panel afterwards
//   addEntry(user, entry)      stores an entry straight through the service, logged in on a connection
//                              of its own (the grid is not reloaded)
//   gridRows()                 the grid's rows shown, below the header, as lists of cell texts
//   settingsText()             the settings file's text ("" when there is none)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Grid.h"
#include "platform/rtl/ParamStr.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "support/ScriptedDialogHost.h"
#include "support/VaultProcess.h"
#include "ui/form_kmMain.h"
#include "ui_form_kmMain.h"

struct TestUser {
  QString email;
  QString password;
  QString firstName;
  QString lastName;
  std::int32_t userId = 0;
};

struct TestEntry {
  QString title = {};
  QString login = {};
  QString password = {};  // plain; enciphered on the way
  QString url = {};
  QString note = {};
  std::int32_t group = EntryListRow::kGroupAll;
  bool favourite = false;
  QDateTime date = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15));
};

class MainWindowFixture : public ::testing::Test {
 protected:
  static constexpr int kProbePauseMs = 100;
  static constexpr int kWatchdogMs = 60000;

  // The settings file written before the window is created; empty: no file.
  virtual QString initialSettings() const {
    return QStringLiteral("[Remote Server]\nServer IP=127.0.0.1\nServer port=%1\n\n").arg(vault.port());
  }

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(vault.port() > 0) << "the stand-in service did not start";
    previousParamStr0 = ParamStr(0);
    SetParamStr0(folder.filePath(QStringLiteral("corvane-keymira")));
    const QString settings = initialSettings();
    if (!settings.isEmpty()) writeFile(settingsPath(), settings);

    dialogs = std::make_unique<ScriptedDialogHost>();
    watchdog.setSingleShot(false);
    QObject::connect(&watchdog, &QTimer::timeout, [this] { onWatchdog(); });
    watchdog.start(kWatchdogMs);

    TConThread::ProbePauseMs = kProbePauseMs;
    dmDatabase = new TdmDatabase();
    window = new TFormKMMain();
    FormKMMain = window;
    window->show();
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    watchdog.stop();
    StopConnectionMonitor();
    delete window;
    window = nullptr;
    FormKMMain = nullptr;
    delete dmDatabase;
    dmDatabase = nullptr;
    TForm::ClearModalHooks();
    QCoreApplication::processEvents();
    dialogs.reset();
    SetParamStr0(previousParamStr0);
    TConThread::ProbePauseMs = 5000;
  }

  Ui::TFormKMMain& ui() { return *window->ui; }

  bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(2);
    }
    return true;
  }

  bool waitOnline(bool online = true) {
    return waitUntil([&] { return window->Online == online; });
  }

  TestUser createUser(const QString& email = QStringLiteral("ada@example.org"),
                      const QString& password = QStringLiteral("Secret#123"),
                      const QString& firstName = QStringLiteral("Ada"),
                      const QString& lastName = QStringLiteral("Lovelace")) {
    TestUser user{email, password, firstName, lastName, 0};
    user.userId = vault.createAccount(email, password, true, firstName, lastName);
    EXPECT_GT(user.userId, 0) << "could not create " << email.toStdString();
    return user;
  }

  void logIn(const QString& email, const QString& password) {
    ui().eLoginEmail->setText(email);
    ui().eLoginPass->setText(password);
    ui().bLogin->click();
  }

  TestUser logInNewUser() {
    TestUser user = createUser();
    EXPECT_TRUE(waitOnline());
    logIn(user.email, user.password);
    EXPECT_TRUE(dmDatabase->ud.LoggedIn);
    EXPECT_TRUE(ui().pMain->isVisible());
    return user;
  }

  void addEntry(const TestUser& user, const TestEntry& entry) {
    VaultClient client(vault);
    client.logIn(user.email, user.password);
    std::int32_t itemId = 0;
    ASSERT_TRUE(client.proxy().piCreateNew(itemId, user.userId, entry.group, entry.title, entry.login,
                                           EncryptData(entry.password), entry.url, entry.note, entry.date,
                                           entry.favourite));
  }

  std::vector<QStringList> gridRows() {
    std::vector<QStringList> rows;
    const TTMSFMXGrid* grid = ui().gPL;
    for (int r = 1; r < grid->RowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < grid->ColumnCount(); ++c) row.append(grid->Cells(c, r));
      rows.push_back(row);
    }
    return rows;
  }

  QString settingsPath() const { return folder.filePath(QStringLiteral("corvanekm.cpf")); }

  QString settingsText() const {
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  static void writeFile(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  VaultProcess vault;
  QTemporaryDir folder;
  std::unique_ptr<ScriptedDialogHost> dialogs;
  TFormKMMain* window = nullptr;

 private:
  void onWatchdog() {
    ADD_FAILURE() << "watchdog: the test ran longer than " << kWatchdogMs << " ms";
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    watchdog.setInterval(500);
  }

  QTimer watchdog;
  QString previousParamStr0;
};
