#pragma once
// The main window: login page, vault panel with the entry grid, status bar, menus; and the
// connection monitor thread. Handlers are spread over form_kmMain*.cpp by the role they serve.
#include <QChar>
#include <QMainWindow>
#include <QString>

namespace Ui {
class TFormKMMain;
}
class TConThread;
class QCloseEvent;
class QShowEvent;

class TFormKMMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormKMMain(QWidget* parent = nullptr);
  ~TFormKMMain() override;

  // The components, reached by their names (ui->eLoginEmail, ui->gPL, ...).
  Ui::TFormKMMain* ui;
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

  // Login and list load (form_kmMain_login.cpp).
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
};

extern TFormKMMain* FormKMMain;
extern TConThread* ConnectionMonitor;
