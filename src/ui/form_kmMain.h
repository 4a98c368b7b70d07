#pragma once
// The main window: login page, vault panel with the entry grid, status bar, menus; and the
// connection monitor thread. Handlers are spread over form_kmMain*.cpp by the role they serve.
#include <QChar>
#include <QMainWindow>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/rtl/Classes.h"
#include "platform/wire/CancelSignal.h"

namespace Ui {
class TFormKMMain;
}
class QAbstractButton;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QTimer;
class TSQLConnection;

class TFormKMMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormKMMain(QWidget* parent = nullptr);
  ~TFormKMMain() override;

  // The components, reached by their names (ui->eLoginEmail, ui->gPL, ...).
  std::unique_ptr<Ui::TFormKMMain> ui;
  // The service was reachable at the monitor's last probe; written only by the monitor's update.
  bool Online = false;

  // Start-up, states, guard, logout, exit, setup, clock (form_kmMain.cpp).
  void FormCreate();
  void FormShow();
  void FormClose();
  void SetLoggedIn();
  void SetNotLoginState();
  void TestLoggedInStatus();
  void miLogoutClick();
  void sbCloseClick();
  void MenuItem24Click();
  void sbSetupClick();
  void MenuItem9Click();
  void Timer1Timer();

  // Login and list load (form_kmMain_login.cpp). eLoginPassKeyUp's Key is 13 for Enter.
  static constexpr int kVkReturn = 13;
  void bLoginClick();
  void eLoginPassKeyUp(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
  void LoadPWData();
  void sbRefetchClick();

  // Filter (form_kmMain_filter.cpp).
  void ApplyGridFilter();
  void eSearchChangeTracking();
  void sbGrpWorkClick();
  void mGrpAllClick();
  void mGrpFavClick();
  void mGrpPersonalClick();
  void mGrpWorkClick();

  // Entry actions (form_kmMain_entries.cpp).
  void sbViewPWClick();
  void sbNewPWClick();
  void sbEditPWClick();
  void sbDelPWClick();
  void sbGoToURLClick();
  void sbCopyLNClick();
  void sbCopyPWClick();
  void gPLDblClick();

  // Account dialogs' openers and web links (form_kmMain_account.cpp).
  void bNewAccClick();
  void bVerifyAccClick();
  void miChangePWClick();
  void bResetPWClick();
  void htmAboutKMAnchorClick(const QString& anchor);
  void lblWebsiteClick();
  void mUserGuideClick();
  void MenuItem6Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Enter or Return on a focused push button clicks it, as in the dialogs; no button is a default.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wireHandlers();
  void chooseGroup(QAbstractButton* button);
  // Removes every row of the entry grid, hidden ones too; header and columns stay (form_kmMain_login.cpp).
  void removeListRows();
  // The monitor's update: the Online flag and the status bar's look.
  friend class TConThread;
  void showConnectionState(bool online);

  QTimer* Timer1;
  bool shownOnce_ = false;
  // Enter counts only when it went down in the password box too: the release of an Enter that closed a
  // message box must not log in again.
  bool enterDownInPass_ = false;
};

// The connection monitor: probes the vault service over a connection of its own, hands each outcome to
// the main window on the main thread, and pauses between probes.
class TConThread : public TThread {
 public:
  explicit TConThread(bool CreateSuspended);
  ~TConThread() override;

  // Pause between two probes in milliseconds; tests shorten it before the window is created.
  static std::atomic<int> ProbePauseMs;
  // Makes a probe in progress, and every later one, fail at once.
  void CancelProbe();

 protected:
  void Execute() override;

 private:
  void TestConnection();
  void UpdateVC();

  // Declared before the connection, which refers to it, so that it outlives it.
  wire::CancelSignal cancel_;
  std::unique_ptr<TSQLConnection> scon;
  bool SvrOL = false;
};

// At exit, before the main window is destroyed: ends the hand-over, cancels a probe in progress and joins
// the monitor, without waiting for a probe or a pause. Safe to call more than once.
void StopConnectionMonitor();

extern TFormKMMain* FormKMMain;
extern TConThread* ConnectionMonitor;
