// The grid's filter as the window drives it: title search and group combined, the group label.
#include "support/MainWindowFixture.h"

namespace {
using namespace EntryListRow;
// The group label texts, one for each group button.
const QString kAll = QStringLiteral("Showing all items");
const QString kPersonal = QStringLiteral("Showing items from personal group.");
const QString kWork = QStringLiteral("Showing items from work group.");
const QString kFavourites = QStringLiteral("Showing items from favourites group.");
}  // namespace

// Seven entries cover case differences, an empty title, and favourites from both the Personal and
// Work groups. Gym and the empty title are in the All group only.
class Filter : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    const TestUser user = logInNewUser();
    struct Row {
      const char* title;
      std::int32_t group;
      bool favourite;
    };
    const Row rows[] = {
        {"Bank", kGroupPersonal, true}, {"bank account", kGroupWork, false}, {"Abba", kGroupWork, false},
        {"Gmail", kGroupWork, true},    {"github", kGroupPersonal, false},   {"Gym", kGroupAll, false},
        {"", kGroupAll, false}};
    for (const Row& r : rows) {
      TestEntry entry;
      entry.title = QString::fromUtf8(r.title);
      entry.group = r.group;
      entry.favourite = r.favourite;
      addEntry(user, entry);
    }
    // Refetch loads the stored entries into the grid before any test starts.
    ui().sbRefetch->click();
  }

  // Titles in the order the grid shows them, so an expected list checks the row order as well.
  QStringList titlesShown() {
    QStringList titles;
    for (const QStringList& row : gridRows()) titles << row[kAccountTitle];
    return titles;
  }
};

// Group and search filter together. A plain search matches the start of a title regardless of
// case, so "ba" finds Bank but not Abba. A leading * matches anywhere. Favourites shows favourite
// entries from any group.
TEST_F(Filter, SearchAndGroupCombine) {
  struct Case {
    QString search;
    // A pointer to a member of Ui::TFormKMMain, so the table can name a button without a ui()
    // object yet.
    QToolButton* Ui::TFormKMMain::*button;
    QStringList titles;
    QString label;
  };
  const Case cases[] = {
      {QString(),
       &Ui::TFormKMMain::sbGrpAll,
       {"Bank", "bank account", "Abba", "Gmail", "github", "Gym", ""},
       kAll},
      {QStringLiteral("ba"), &Ui::TFormKMMain::sbGrpAll, {"Bank", "bank account"}, kAll},
      {QStringLiteral("g"), &Ui::TFormKMMain::sbGrpWork, {"Gmail"}, kWork},
      {QStringLiteral("g"), &Ui::TFormKMMain::sbGrpPersonal, {"github"}, kPersonal},
      {QString(), &Ui::TFormKMMain::sbGrpFav, {"Bank", "Gmail"}, kFavourites},
      {QStringLiteral("*ba"), &Ui::TFormKMMain::sbGrpWork, {"bank account", "Abba"}, kWork},
      {QStringLiteral("x"), &Ui::TFormKMMain::sbGrpAll, {}, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search.toStdString());
    (ui().*c.button)->click();
    // The button is clicked before the search is typed, so each case shows the filtering after
    // both have changed.
    ui().eSearch->setText(c.search);
    EXPECT_EQ(titlesShown(), c.titles);
    EXPECT_EQ(ui().lblGrpStatus->text(), c.label);
  }
  // Filtering opens no dialog, even when no rows match.
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

// Each menu item checks its matching button. The last item is All, so all seven rows and the All
// label show at the end.
TEST_F(Filter, GroupsMenuItemsPressTheirButton) {
  const std::pair<QAction*, QAbstractButton*> items[] = {{ui().mGrpWork, ui().sbGrpWork},
                                                         {ui().mGrpFav, ui().sbGrpFav},
                                                         {ui().mGrpPersonal, ui().sbGrpPersonal},
                                                         {ui().mGrpAll, ui().sbGrpAll}};
  for (const auto& [item, button] : items) {
    SCOPED_TRACE(item->text().toStdString());
    item->trigger();
    EXPECT_TRUE(button->isChecked());
  }
  EXPECT_EQ(titlesShown().size(), 7);
  EXPECT_EQ(ui().lblGrpStatus->text(), kAll);
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

// Checking the button without clicking it leaves the filter and label unchanged. Only a click
// applies the group. Clicking an already checked button keeps it checked and applies the filter
// again.
TEST_F(Filter, ClickingThePressedButtonKeepsItPressedAndAppliesTheFilterAgain) {
  // Pressed without its click, the filter and the label still speak of "All".
  ui().sbGrpWork->setChecked(true);
  ASSERT_EQ(ui().lblGrpStatus->text(), kAll);
  ui().sbGrpWork->click();
  EXPECT_TRUE(ui().sbGrpWork->isChecked());
  EXPECT_EQ(ui().lblGrpStatus->text(), kWork);
  EXPECT_EQ(titlesShown(), (QStringList{"bank account", "Abba", "Gmail"}));
  ui().sbGrpWork->click();
  EXPECT_TRUE(ui().sbGrpWork->isChecked());
  EXPECT_EQ(titlesShown().size(), 3);
}

// Each group label shows in full, and the window's minimum width stays at or below 1122.
TEST_F(Filter, TheGroupLabelShowsWholeWithoutWideningTheWindow) {
  QLabel* label = ui().lblGrpStatus;
  for (QToolButton* button : {ui().sbGrpFav, ui().sbGrpPersonal, ui().sbGrpWork, ui().sbGrpAll}) {
    button->click();
    // A size change climbs the widget tree one posted layout request per level.
    for (int level = 0; level < 8; ++level)
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_LE(window->minimumSizeHint().width(), 1122);
    // A word-wrapped label is whole when it is as tall as its text needs at its current width. A
    // single-line label is whole when it is at least as wide as its size hint.
    const bool whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                         : label->width() >= label->sizeHint().width();
    EXPECT_TRUE(whole);
  }
}
