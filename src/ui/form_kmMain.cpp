// The main window: wiring, start-up, the two states, the logged-in guard, logout, exit, setup and clock.
#include "ui/form_kmMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "common/Unit_commonFn.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "ui/AccountDialogs.h"
#include "ui/WebLinks.h"
#include "ui_form_kmMain.h"

// Resources of a static library register only when asked by name, outside any namespace.
static void initMainWindowResources() {
  Q_INIT_RESOURCE(form_kmMain);
}

// The monitor's update reaches the window only through this pointer and does nothing while it is
// null; the destructor clears it again.
TFormKMMain* FormKMMain = nullptr;
// Replaced on every FormCreate and set back to null by StopConnectionMonitor, so at most one
// monitor is held here at a time.
TConThread* ConnectionMonitor = nullptr;

namespace {
constexpr int kClientWidth = 1122;
constexpr int kClientHeight = 807;
// The clock label is refreshed twice a second, so the shown time is never more than half a second
// behind.
constexpr int kClockIntervalMs = 500;
// The key code a key-release handler receives: letters, digits and blanks keep their code.
int virtualKeyOf(const QKeyEvent* event) {
  // Example: Qt::Key_A (0x41) stays 65, Return and Enter become 13, and Qt::Key_Escape
  // (0x01000000) is not below 0x80, so it becomes 0.
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return TFormKMMain::kVkReturn;
  return key < 0x80 ? key : 0;
}

bool isEnterKey(const QEvent* event) {
  // Callers pass only KeyPress or KeyRelease events, so the cast holds. Auto-repeats are not
  // counted, so a held Enter counts once.
  const auto* key = static_cast<const QKeyEvent*>(event);
  return !key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}
}  // namespace

TFormKMMain::TFormKMMain(QWidget* parent) : QMainWindow(parent), Timer1(new QTimer(this)) {
  // The function-local static runs the resource registration once per process, however many
  // windows are built.
  static const bool resourcesReady = (initMainWindowResources(), true);
  Q_UNUSED(resourcesReady);
  ui = std::make_unique<Ui::TFormKMMain>();
  ui->setupUi(this);
  // The menu bar sits inside the window here, so the window grows by its height to keep the client area.
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  // Without a primary screen the window keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  // The order of adding is the left-to-right order in the status bar.
  for (QWidget* w : {static_cast<QWidget*>(ui->lTimer), ui->pOnline, static_cast<QWidget*>(ui->lblOffline),
                     static_cast<QWidget*>(ui->lblUser), static_cast<QWidget*>(ui->lblWebsite)}) {
    ui->StatusBar1->addWidget(w);
  }
  // This stretching spacer pushes lblMaker to the right end.
  ui->StatusBar1->addWidget(new QWidget(ui->StatusBar1), 1);
  ui->StatusBar1->addPermanentWidget(ui->lblMaker);
  addShowPasswordButton(ui->eLoginPass);
  ui->gPL->SetColumnWidths(EntryListRow::kColumnWidths);
  ui->gPL->SetColumnKinds(EntryListRow::kColumnKinds);
  ui->imgOL->hide();
  ui->lblWebsite->setText(kMakerWebHost);
  ui->htmAboutKM->SetHTMLText(LoginAboutHtml());
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kClockIntervalMs);

  // The handlers are connected before FormCreate runs, and the clock starts only after FormCreate,
  // so the first tick finds the window set up.
  wireHandlers();
  RunGuarded([this] { FormCreate(); });
  Timer1->start();
}

TFormKMMain::~TFormKMMain() {
  // An update still queued must find no window.
  if (FormKMMain == this) FormKMMain = nullptr;
  // The monitor is stopped before the window's members go, so its update cannot reach a
  // half-destroyed window.
  StopConnectionMonitor();
}

void TFormKMMain::wireHandlers() {
  using Handler = void (TFormKMMain::*)();
  auto on = [this](auto* sender, auto signal, Handler handler) {
    // The signal's own arguments (clicked's bool, textChanged's text) are dropped; each handler
    // takes none.
    connect(sender, signal, this, guarded([this, handler](auto&&...) { (this->*handler)(); }));
  };
  const std::pair<QAction*, Handler> menu[] = {
      {ui->miLogout, &TFormKMMain::miLogoutClick},         {ui->miChangePW, &TFormKMMain::miChangePWClick},
      {ui->MenuItem9, &TFormKMMain::MenuItem9Click},       {ui->MenuItem24, &TFormKMMain::MenuItem24Click},
      {ui->mGrpAll, &TFormKMMain::mGrpAllClick},           {ui->mGrpFav, &TFormKMMain::mGrpFavClick},
      {ui->mGrpPersonal, &TFormKMMain::mGrpPersonalClick}, {ui->mGrpWork, &TFormKMMain::mGrpWorkClick},
      {ui->MenuItem10, &TFormKMMain::sbViewPWClick},       {ui->mNewPE, &TFormKMMain::sbNewPWClick},
      {ui->mEditPE, &TFormKMMain::sbEditPWClick},          {ui->mDelPE, &TFormKMMain::sbDelPWClick},
      {ui->mCopyLN, &TFormKMMain::sbCopyLNClick},          {ui->mCopyPW, &TFormKMMain::sbCopyPWClick},
      {ui->mGotoURL, &TFormKMMain::sbGoToURLClick},        {ui->mUserGuide, &TFormKMMain::mUserGuideClick},
      {ui->MenuItem6, &TFormKMMain::MenuItem6Click},
  };
  for (const auto& [action, handler] : menu) on(action, &QAction::triggered, handler);

  // All four group buttons share one handler: the filter reads whichever of them is checked.
  const std::pair<QAbstractButton*, Handler> buttons[] = {
      {ui->sbViewPW, &TFormKMMain::sbViewPWClick},   {ui->sbNewPW, &TFormKMMain::sbNewPWClick},
      {ui->sbEditPW, &TFormKMMain::sbEditPWClick},   {ui->sbDelPW, &TFormKMMain::sbDelPWClick},
      {ui->sbGoToURL, &TFormKMMain::sbGoToURLClick}, {ui->sbCopyLN, &TFormKMMain::sbCopyLNClick},
      {ui->sbCopyPW, &TFormKMMain::sbCopyPWClick},   {ui->sbClose, &TFormKMMain::sbCloseClick},
      {ui->sbGrpFav, &TFormKMMain::sbGrpWorkClick},  {ui->sbGrpPersonal, &TFormKMMain::sbGrpWorkClick},
      {ui->sbGrpWork, &TFormKMMain::sbGrpWorkClick}, {ui->sbGrpAll, &TFormKMMain::sbGrpWorkClick},
      {ui->sbRefetch, &TFormKMMain::sbRefetchClick}, {ui->sbSetup, &TFormKMMain::sbSetupClick},
      {ui->bLogin, &TFormKMMain::bLoginClick},       {ui->bResetPW, &TFormKMMain::bResetPWClick},
      {ui->bNewAcc, &TFormKMMain::bNewAccClick},     {ui->bVerifyAcc, &TFormKMMain::bVerifyAccClick},
  };
  for (const auto& [button, handler] : buttons) on(button, &QAbstractButton::clicked, handler);

  on(ui->eSearch, &QLineEdit::textChanged, &TFormKMMain::eSearchChangeTracking);
  on(ui->gPL, &TTMSFMXGrid::DblClick, &TFormKMMain::gPLDblClick);
  on(Timer1, &QTimer::timeout, &TFormKMMain::Timer1Timer);
  // AnchorClick needs its anchor text, so it cannot go through the argument-dropping helper.
  connect(ui->htmAboutKM, &TTMSFMXHTMLText::AnchorClick, this,
          guarded([this](const QString& anchor) { htmAboutKMAnchorClick(anchor); }));
  ui->eLoginPass->installEventFilter(this);
  ui->lblWebsite->installEventFilter(this);
}

bool TFormKMMain::eventFilter(QObject* watched, QEvent* event) {
  // Losing focus forgets a pressed Enter, so a release that comes back later does not count.
  if (watched == ui->eLoginPass && event->type() == QEvent::FocusOut) enterDownInPass_ = false;
  if (watched == ui->eLoginPass &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    if (event->type() == QEvent::KeyPress) {
      if (isEnterKey(event)) enterDownInPass_ = true;
      // The press is only recorded, never consumed, so the edit still receives it.
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    // std::exchange both reads and resets the flag, so an Enter release counts only once and only
    // after a press in this box. Other keys go on to eLoginPassKeyUp, which acts only on 13.
    if (isEnterKey(event) && !std::exchange(enterDownInPass_, false)) return false;
    int code = virtualKeyOf(key);
    QChar keyChar = key->text().isEmpty() ? QChar() : key->text().at(0);
    // Captured by reference because code and keyChar are passed as non-const references.
    RunGuarded([&] { eLoginPassKeyUp(code, keyChar, key->modifiers()); });
    return false;
  }
  if (watched == ui->lblWebsite && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    RunGuarded([this] { lblWebsiteClick(); });
    // The left-button release on the website label is consumed here.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormKMMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // FormShow runs only on the first show; later shows, such as after restoring, skip it.
  if (std::exchange(shownOnce_, true)) return;
  RunGuarded([this] { FormShow(); });
}

void TFormKMMain::closeEvent(QCloseEvent* event) {
  bool goAhead = false;
  // goAhead stays false if FormClose leaves by Abort, as it does on No, and the close is then
  // refused.
  RunGuarded([&] {
    FormClose();
    goAhead = true;
  });
  event->setAccepted(goAhead);
}

void TFormKMMain::keyPressEvent(QKeyEvent* event) {
  RunGuarded([&] {
    if (!clickFocusedButtonOnEnter(*this, *event)) QMainWindow::keyPressEvent(event);
  });
}

void TFormKMMain::FormCreate() {
  ui->eClipBoard->hide();
  // The clipboard's hand-over edit would otherwise cut a copied text at 32,767 characters.
  liftLengthLimits({ui->eClipBoard});
  // Offline until the monitor's first update reports otherwise.
  Online = false;
  ui->lyCentral->setAlignment(ui->tbLogin, Qt::AlignCenter);
  // Any earlier monitor is stopped first, so only one monitor probes at a time.
  StopConnectionMonitor();
  ConnectionMonitor = new TConThread(false);
}

void TFormKMMain::FormShow() {
  SetNotLoginState();
}

void TFormKMMain::FormClose() {
  // Only Yes lets the window close; any other answer aborts.
  if (MessageDlgPosHelp(QStringLiteral("Exit Corvane Keymira?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
      mrYes) {
    Abort();
  }
}

void TFormKMMain::SetNotLoginState() {
  ui->pMain->hide();
  ui->tbLogin->show();
  // The login page is painted at once, before the user data is reset.
  ProcessMessages();
  ui->eLoginPass->clear();
  ui->lblUser->setText(QStringLiteral("User not logged in"));
  TUserLogin& ud = dmDatabase->ud;
  ud.LoggedIn = false;
  ud.UserID = 0;
  ud.FirstName.clear();
  ud.LastName.clear();
  ud.Email.clear();
  // Pre-fills the address saved at the last login, or leaves the field empty when none is saved.
  ui->eLoginEmail->setText(
      getConfigDataStr(QStringLiteral("User Details"), QStringLiteral("Email"), QString()));
  ProcessMessages();
}

void TFormKMMain::SetLoggedIn() {
  ui->pMain->show();
  ui->tbLogin->hide();
  ui->eLoginPass->clear();
  const TUserLogin& ud = dmDatabase->ud;
  // Example: FirstName "Jo" and LastName "Doe" show "Logged in (Jo Doe)".
  ui->lblUser->setText(QStringLiteral("Logged in (") + ud.FirstName + u' ' + ud.LastName + u')');
  setConfigDataStr(QStringLiteral("User Details"), QStringLiteral("Email"), ui->eLoginEmail->text());
  ProcessMessages();
}

void TFormKMMain::TestLoggedInStatus() {
  if (dmDatabase->ud.LoggedIn) return;
  ShowMessage(QStringLiteral("Your are not logged in.\r\nLogin then try again."));
  // Placed at the top of handlers, Abort ends the calling handler after the message.
  Abort();
}

void TFormKMMain::miLogoutClick() {
  if (!dmDatabase->ud.LoggedIn) {
    // Logging out while not logged in leaves the state and the grid untouched.
    ShowMessage(QStringLiteral("You are not logged in."));
    return;
  }
  SetNotLoginState();
  // The grid holds the only copy of the list: none of it may stay for whoever logs in next. The
  // search text and the group selection stay.
  removeListRows();
}

void TFormKMMain::sbCloseClick() {
  // Goes through closeEvent, so the exit question is still asked.
  close();
}
void TFormKMMain::MenuItem24Click() {
  close();
}
void TFormKMMain::sbSetupClick() {
  ShowMessage(QStringLiteral("Nothing to setup"));
}
void TFormKMMain::MenuItem9Click() {
  ShowMessage(QStringLiteral("Nothing to setup"));
}

void TFormKMMain::Timer1Timer() {
  // Format "c" with Now gives the date and time; the two leading blanks keep the text off the
  // status bar's edge.
  ui->lTimer->setText(QStringLiteral("  ") + FormatDateTime(QStringLiteral("c"), Now()));
}
