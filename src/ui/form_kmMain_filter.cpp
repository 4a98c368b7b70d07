// The entry grid's filter: the title search and the group buttons, combined.
#include "platform/forms/Grid.h"
#include "service/EntryListRow.h"
#include "ui/form_kmMain.h"
#include "ui_form_kmMain.h"

namespace {
namespace row = EntryListRow;
// The favourites button's own code: no group has it.
constexpr std::int32_t kFavourites = -1;
}  // namespace

void TFormKMMain::ApplyGridFilter() {
  // The group code of the pressed button; also names that group in lblGrpStatus.
  const auto GetSelectedKMGroup = [this]() -> std::int32_t {
    struct Choice {
      QAbstractButton* button;
      std::int32_t code;
      const char16_t* status;
    };
    const Choice choices[] = {
        {ui->sbGrpAll, row::kGroupAll, u"Showing all items"},
        {ui->sbGrpPersonal, row::kGroupPersonal, u"Showing items from personal group."},
        {ui->sbGrpWork, row::kGroupWork, u"Showing items from work group."},
        {ui->sbGrpFav, kFavourites, u"Showing items from favourites group."},
    };
    for (const Choice& c : choices) {
      if (c.button->isChecked()) {
        ui->lblGrpStatus->setText(QString::fromUtf16(c.status));
        return c.code;
      }
    }
    return row::kGroupAll;
  };

  TTMSFMXGrid* grid = ui->gPL;
  grid->UnHideRowsAll();
  QList<TFilterItem>& items = grid->Filter();
  items.clear();
  items.append({row::kAccountTitle, ui->eSearch->text() + u'*', false});
  const std::int32_t group = GetSelectedKMGroup();
  if (group == kFavourites) {
    items.append({row::kFavourite, QStringLiteral("Yes"), false});
  } else if (group != row::kGroupAll) {
    items.append({row::kGroupCode, QString::number(group), false});
  }
  grid->ApplyFilter();
}

void TFormKMMain::eSearchChangeTracking() {
  ApplyGridFilter();
}
void TFormKMMain::sbGrpWorkClick() {
  ApplyGridFilter();
}

// The Groups menu: always enabled, hence the login test before the button is pressed.
void TFormKMMain::chooseGroup(QAbstractButton* button) {
  TestLoggedInStatus();
  button->setChecked(true);
  ApplyGridFilter();
}

void TFormKMMain::mGrpAllClick() {
  chooseGroup(ui->sbGrpAll);
}
void TFormKMMain::mGrpFavClick() {
  chooseGroup(ui->sbGrpFav);
}
void TFormKMMain::mGrpPersonalClick() {
  chooseGroup(ui->sbGrpPersonal);
}
void TFormKMMain::mGrpWorkClick() {
  chooseGroup(ui->sbGrpWork);
}
