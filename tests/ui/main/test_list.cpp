// The entry list: what a load puts into the grid, the refetch, and a load that fails.
#include <QElapsedTimer>
#include <iostream>

#include "common/unit_Encryption.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "support/Clicks.h"
#include "support/Keys.h"
#include "support/MainWindowFixture.h"
#include "support/QtPrinters.h"
#include "vault/SeedEntries.h"

using EntryList = MainWindowFixture;
using namespace EntryListRow;

TEST_F(EntryList, ALoadFillsOneTextRowPerEntryUnderTheFieldNames) {
  const TestUser user = logInNewUser();
  const TestEntry bank{QStringLiteral("Bank"),
                       QStringLiteral("ada.l"),
                       QStringLiteral("s3cret"),
                       QStringLiteral("https://bank.example"),
                       QStringLiteral("two\r\nlines"),
                       kGroupPersonal,
                       true};
  const TestEntry mail{
      QStringLiteral("Mail"), QStringLiteral("ada"), QString(), QString(), QString(), kGroupWork, false};
  addEntry(user, bank);
  addEntry(user, mail);
  ui().sbRefetch->click();
  // Any dialog text means the load reported something, so the join puts every such text into the
  // failure message.
  ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();

  // Row 0 of the grid is the header row, which is why every column's cell in row 0 must be
  // non-empty.
  const TTMSFMXGrid* grid = ui().gPL;
  ASSERT_EQ(grid->ColumnCount(), kColumnCount);
  for (int c = 0; c < kColumnCount; ++c)
    EXPECT_FALSE(grid->Cells(c, 0).isEmpty()) << "header of column " << c;
  // gridRows yields the data rows only: two entries give a size of 2 here, while RowCount
  // elsewhere also counts the header row.
  const std::vector<QStringList> rows = gridRows();
  ASSERT_EQ(rows.size(), 2u);
  // Each Expected pairs an entry with the texts the grid shows for its favourite flag and group.
  // The reference points at the locals bank and mail, which outlive the array.
  struct Expected {
    const TestEntry& entry;
    QString favourite, groupName, groupCode;
  };
  const Expected expected[] = {
      {bank, QStringLiteral("Yes"), QStringLiteral("Personal"), QString::number(kGroupPersonal)},
      {mail, QStringLiteral("No"), QStringLiteral("Work"), QString::number(kGroupWork)}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const QStringList& row = rows[i];
    const TestEntry& e = expected[i].entry;
    // The cell is compared to the "c" format text of the entry's date, so the grid must write
    // dates in that same format.
    EXPECT_EQ(row[kEntryDate], FormatDateTime(QStringLiteral("c"), e.date));
    EXPECT_EQ(row[kAccountTitle], e.title);
    EXPECT_EQ(row[kLoginName], e.login);
    EXPECT_EQ(row[kWebsiteUrl], e.url);
    EXPECT_EQ(row[kNote], e.note);
    EXPECT_EQ(row[kFavourite], expected[i].favourite);
    EXPECT_EQ(row[kGroupName], expected[i].groupName);
    EXPECT_EQ(row[kGroupCode], expected[i].groupCode);
    // The password column is only compared after DecryptData, so the cell is expected to hold the
    // encrypted form and not the typed text.
    EXPECT_EQ(DecryptData(row[kCipherPassword]), e.password);
    // The id is assigned by the service, so only its being positive is checked.
    EXPECT_GT(row[kEntryId].toInt(), 0);
  }
  // Widths are checked after the load, so filling the grid must leave every column at its
  // kColumnWidths value.
  for (int c = 0; c < kColumnCount; ++c) EXPECT_EQ(grid->columnWidth(c), kColumnWidths[c]) << "column " << c;
}

// Logging in loads the list at once. With no entries that load leaves only the header row and
// raises no dialog.
TEST_F(EntryList, AUserWithoutEntriesGetsTheHeaderRowOnly) {
  logInNewUser();
  EXPECT_EQ(ui().gPL->RowCount(), 1);
  EXPECT_EQ(ui().gPL->ColumnCount(), kColumnCount);
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

// The search text is set before the entries exist, so the refetch itself must apply the filter to
// the rows it brings.
TEST_F(EntryList, RefetchBringsNewEntriesFilteredByTheSearchText) {
  const TestUser user = logInNewUser();
  ui().eSearch->setText(QStringLiteral("ba"));
  addEntry(user, {QStringLiteral("Bank")});
  addEntry(user, {QStringLiteral("Mail")});
  ui().sbRefetch->click();
  const std::vector<QStringList> rows = gridRows();
  ASSERT_EQ(rows.size(), 1u);
  // "ba" keeps "Bank" although the first letter differs in case, and drops "Mail".
  EXPECT_EQ(rows[0][1], QStringLiteral("Bank"));
}

// There are eleven dates, so ids reach two digits: as text "10" sorts before "9", as numbers it
// does not.
TEST_F(EntryList, HeaderClicksSortTheDatesByTimeAndTheIdsByValue) {
  const TestUser user = logInNewUser();
  // Dates out of order, which sort wrong as text, and enough entries for ids past 9.
  const QDateTime dates[] = {{QDate(2024, 12, 12), QTime(9, 30)}, {QDate(2026, 12, 12), QTime(8, 0)},
                             {QDate(2021, 12, 3), QTime(23, 59)}, {QDate(2024, 12, 12), QTime(0, 0)},
                             {QDate(2024, 1, 5), QTime(17, 0)},   {QDate(1999, 2, 28), QTime(12, 0)},
                             {QDate(2024, 12, 12), QTime(21, 5)}, {QDate(2024, 2, 1), QTime(6, 0)},
                             {QDate(2025, 10, 9), QTime(10, 10)}, {QDate(2024, 12, 1), QTime(9, 30)},
                             {QDate(2003, 7, 14), QTime(14, 0)}};
  {
    // Each entry is made with piCreateNew so that it gets its date from the array. The client's
    // scope closes before the window refetches.
    VaultClient client(vault);
    client.logIn(user.email, user.password);
    for (const QDateTime& date : dates) {
      std::int32_t itemId = 0;
      ASSERT_TRUE(client.proxy().piCreateNew(itemId, user.userId, kGroupAll, QStringLiteral("e"), {}, {}, {},
                                             {}, date, false));
    }
  }
  ui().sbRefetch->click();
  ASSERT_EQ(gridRows().size(), std::size(dates));
  // column reads one column of every data row through read. The element type is whatever read
  // returns, so dates become QDateTime values and ids become ints.
  const auto column = [&](int col, auto read) {
    std::vector<decltype(read(QString()))> values;
    for (const QStringList& row : gridRows()) values.push_back(read(row[col]));
    return values;
  };
  const auto date = [](const QString& text) { return StrToDateTime(text); };
  const auto id = [](const QString& text) { return text.toInt(); };
  // Both helpers take the vector by value and return a sorted copy. descending sorts through
  // reverse iterators, which puts the largest first.
  const auto ascending = [](auto values) {
    std::sort(values.begin(), values.end());
    return values;
  };
  const auto descending = [](auto values) {
    std::sort(values.rbegin(), values.rend());
    return values;
  };

  QHeaderView* header = ui().gPL->horizontalHeader();
  // The first click on a header sorts ascending and the second click on the same header sorts
  // descending.
  clickHeader(header, kEntryDate);
  EXPECT_EQ(column(kEntryDate, date), ascending(column(kEntryDate, date)));
  clickHeader(header, kEntryDate);
  EXPECT_EQ(column(kEntryDate, date), descending(column(kEntryDate, date)));
  clickHeader(header, kEntryId);
  const std::vector<int> ids = column(kEntryId, id);
  EXPECT_EQ(ids, ascending(ids));
  // An id of at least 10 must be present, or a text sort and a numeric sort of the ids could not
  // differ.
  EXPECT_GE(ids.back(), 10);
  clickHeader(header, kEntryId);
  EXPECT_EQ(column(kEntryId, id), descending(ids));
}

// Records the rows the grid's view holds each time its cells are painted.
class PaintWatch : public QObject {
 public:
  // The filter goes on the viewport because that is the widget whose paint events draw the cells.
  explicit PaintWatch(const TTMSFMXGrid* grid) : grid_(grid) { grid->viewport()->installEventFilter(this); }
  std::vector<int> rowsAtEachPaint;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning false lets the paint go on, so the watch only observes.
    if (event->type() == QEvent::Paint) rowsAtEachPaint.push_back(grid_->model()->rowCount());
    return false;
  }

 private:
  const TTMSFMXGrid* grid_;
};

TEST_F(EntryList, ALoadPaintsTheGridOnceAlreadyFiltered) {
  const TestUser user = logInNewUser();
  ui().eSearch->setText(QStringLiteral("ba"));
  addEntry(user, {QStringLiteral("Bank")});
  addEntry(user, {QStringLiteral("Mail")});
  // Paints caused by the adds and the search text are flushed here, before the watch exists, so
  // they are not recorded.
  QApplication::processEvents();
  PaintWatch watch(ui().gPL);
  pressKey(ui().sbRefetch, Qt::Key_Space);
  QApplication::processEvents();
  // A single paint with one row means the grid was never drawn empty or unfiltered during the
  // load.
  EXPECT_EQ(watch.rowsAtEachPaint, std::vector<int>{1});
  EXPECT_TRUE(ui().gPL->updatesEnabled());
}

TEST_F(EntryList, ALoadThatFailsShowsTheErrorAndLeavesAnEmptyGrid) {
  const TestUser user = logInNewUser();
  addEntry(user, {QStringLiteral("Bank")});
  ui().sbRefetch->click();
  // Two rows means the header plus "Bank", so the later failure is seen to clear real rows.
  ASSERT_EQ(ui().gPL->RowCount(), 2);

  // The service goes away while the window still reports it online.
  StopConnectionMonitor();
  vault.stop();
  ui().sbRefetch->click();
  EXPECT_EQ(dialogs->errors().size(), 1);
  EXPECT_EQ(ui().gPL->RowCount(), 1);
  EXPECT_TRUE(ui().gPL->Cells(kAccountTitle, 0).isEmpty());
  EXPECT_TRUE(ui().pMain->isVisible());
  EXPECT_TRUE(ui().gPL->updatesEnabled());  // its painting is no longer held back

  // Offline and No: the grid keeps what it shows and nothing else is said.
  window->Online = false;
  dialogs->clear();
  dialogs->answer(mrNo);
  ui().sbRefetch->click();
  EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("You are not online, still try loading data?")});
}

TEST_F(EntryList, TenThousandEntriesLoadQuickly) {
  const TestUser user = logInNewUser();
  // Entries are written straight into the database file, and each one carries the same encrypted
  // password.
  vault::seedEntries(vault.dbPath(), user.userId, 10000, EncryptData(QStringLiteral("pass-word-12")));
  ui().eSearch->setText(QStringLiteral("account-1"));
  // The release count before the load lets the test compare how many releases the load itself
  // adds.
  const int releases = FreedMemoryReleases();
  QElapsedTimer clock;
  clock.start();
  ui().sbRefetch->click();
  const qint64 loadMs = clock.elapsed();
  // A list this small leaves too little freed memory behind to be worth handing back.
  EXPECT_EQ(FreedMemoryReleases(), releases);
  // The title search keeps Account-1 to Account-1999: 1 + 10 + 100 + 1000 entries.
  EXPECT_EQ(ui().gPL->RowCount(), 1 + 1111);
  clock.restart();
  // Clearing the search refilters the rows already loaded, without asking the service again.
  ui().eSearch->setText(QString());
  const qint64 filterMs = clock.elapsed();
  EXPECT_EQ(ui().gPL->RowCount(), 1 + 10000);
  std::cout << "10,000 entries: load " << loadMs << " ms, filter " << filterMs << " ms\n";
  // The load time is also written into the test report as a property.
  RecordProperty("load_ms", static_cast<int>(loadMs));
  // Generous: a sanitized debug build is several times slower than a release build.
  EXPECT_LT(loadMs, 5000);
  EXPECT_LT(filterMs, 2000);
}

TEST_F(EntryList, TwoHundredThousandEntriesLoadIntoTheGrid) {
  const TestUser user = logInNewUser();
  // Far above what one 16 MiB frame holds (about 77,000 entries).
  constexpr int kEntries = 200000;
  // The seeded title, login and date of each entry follow from its index.
  vault::seedEntries(vault.dbPath(), user.userId, kEntries, EncryptData(QStringLiteral("pass-word-12")));
  const int releases = FreedMemoryReleases();
  QElapsedTimer clock;
  clock.start();
  ui().sbRefetch->click();
  const qint64 loadMs = clock.elapsed();
  ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
  // The memory the load freed is handed back once.
  EXPECT_EQ(FreedMemoryReleases(), releases + 1);
  ASSERT_EQ(ui().gPL->RowCount(), 1 + kEntries);
  const std::vector<QStringList> rows = gridRows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kEntries));
  // The checks cover the first row, a row just past one frame's worth of entries, and the last
  // row. Each date is its index in minutes after entry 0's, so row 77000 is 77000 minutes later.
  for (const int i : {0, 77000, kEntries - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[static_cast<std::size_t>(i)][1], QStringLiteral("Account-%1").arg(i));
    EXPECT_EQ(rows[static_cast<std::size_t>(i)][2], QStringLiteral("user%1").arg(i));
    EXPECT_EQ(rows[static_cast<std::size_t>(i)][0],
              FormatDateTime(QStringLiteral("c"), QDateTime(QDate(2020, 1, 1), QTime(8, 0)).addSecs(i * 60)));
  }
  std::cout << "200,000 entries: load " << loadMs << " ms\n";
}
