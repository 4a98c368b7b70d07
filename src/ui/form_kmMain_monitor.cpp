// The connection monitor: a fresh connection attempt every cycle, the outcome handed to the main window.

#include <QColor>
#include <QPalette>
#include <chrono>
#include <utility>

#include "common/Unit_commonFn.h"
#include "platform/datasnap/SqlExpr.h"
#include "service/dm_database.h"
#include "ui/form_kmMain.h"
#include "ui_form_kmMain.h"

std::atomic<int> TConThread::ProbePauseMs{5000};

namespace {
const QColor claDarkgreen = QColor::fromRgba(0xFF006400);
const QColor claBrown = QColor::fromRgba(0xFFA52A2A);
// A probe, a host-name lookup included, is cancelled at once and the thread ends within milliseconds;
// the bound only keeps the exit short should it ever not.
constexpr std::chrono::milliseconds kStopWait{50};

void setFontColor(QWidget* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}
}  // namespace

TConThread::TConThread(bool CreateSuspended) : TThread(CreateSuspended) {
  FreeOnTerminate = true;
  scon = std::make_unique<TSQLConnection>();
  SvrOL = false;
  scon->Close();
  scon->DriverName = QStringLiteral("DataSnap");
  scon->Params.SetValue(
      QStringLiteral("HostName"),
      getConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server IP"), kDefaultServerHost));
  scon->Params.SetValue(
      QStringLiteral("Port"),
      getConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server port"), kDefaultServerPort));
  scon->Cancel = &cancel_;
  AfterConstruction();
}

TConThread::~TConThread() {
  Terminate();
  CancelProbe();
  // Members go before the base joins: the thread must be gone first.
  while (!WaitFor(std::chrono::seconds(1))) {
  }
}

void TConThread::CancelProbe() {
  cancel_.fire();
}

void TConThread::TestConnection() {
  SvrOL = false;
  try {
    scon->Close();
    scon->Open();
    SvrOL = scon->Connected();
  } catch (...) {
    // An unreachable service is the offline outcome, nothing more.
  }
}

void TConThread::Execute() {
  while (!Terminated()) {
    try {
      TestConnection();
    } catch (...) {
    }
    try {
      Synchronize([this] { UpdateVC(); });
    } catch (...) {
    }
    Sleep(ProbePauseMs.load());
  }
  // The socket is closed on the thread that used it.
  try {
    scon->Close();
  } catch (...) {
  }
}

void TConThread::UpdateVC() {
  if (FormKMMain != nullptr) FormKMMain->showConnectionState(SvrOL);
}

void TFormKMMain::showConnectionState(bool online) {
  Online = online;
  if (online) {
    ui->imgOL->show();
    ui->indOL->setEnabled(false);
    ui->indOL->hide();
    ui->lblOffline->setText(QStringLiteral("Online"));
    setFontColor(ui->lblOffline, claDarkgreen);
  } else {
    ui->imgOL->hide();
    ui->indOL->show();
    ui->indOL->setEnabled(true);
    ui->lblOffline->setText(QStringLiteral("Offline"));
    setFontColor(ui->lblOffline, claBrown);
  }
}

void StopConnectionMonitor() {
  TConThread* monitor = std::exchange(ConnectionMonitor, nullptr);
  if (monitor == nullptr) return;
  monitor->Terminate();
  monitor->CancelProbe();
  // A thread that does not end in time frees its object itself when it ends; its hand-over is
  // closed, so it reaches neither the application object nor the window meanwhile.
  monitor->WaitFor(kStopWait);
  monitor->FreeWhenFinished();
}
