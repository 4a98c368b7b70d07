// The program block: the application, the data module, the main window, the event loop, a clean end.
#include <memory>

#include "platform/forms/Application.h"
#include "platform/rtl/ParamStr.h"
#include "service/dm_database.h"
#include "ui/form_kmMain.h"

int main(int argc, char* argv[]) {
  SetParamStr0(argc > 0 && argv[0] != nullptr ? QString::fromUtf8(argv[0]) : QString());
  TApplication app(argc, argv);
  app.SetTitle(QStringLiteral("Corvane Keymira"));

  auto database = std::make_unique<TdmDatabase>();
  dmDatabase = database.get();
  auto window = std::make_unique<TFormKMMain>();
  FormKMMain = window.get();
  window->show();
  const int result = app.exec();

  // The monitor goes first, so that no update can reach a window that is gone.
  StopConnectionMonitor();
  window.reset();
  dmDatabase = nullptr;
  database.reset();
  return result;
}
