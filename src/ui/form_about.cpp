/*
 * Fills the about box as it is built. It shows the product icon from the main window's resources,
 * a maker logo drawn in code to fit its label, and the about text, whose links open through
 * OpenCommand when clicked.
 */
#include "ui/form_about.h"

#include <QPainter>
#include <QPixmap>

#include "common/Unit_commonFn.h"
#include "platform/forms/Dispatch.h"
#include "ui/AccountDialogs.h"
#include "ui/WebLinks.h"
#include "ui_form_about.h"

// The product's icon lives with the main window's pictures; registering them again is harmless.
static void initProductPictures() {
  Q_INIT_RESOURCE(form_kmMain);
}

namespace {
// Example for a 200x48 label: mark is 40, and the circle fills (4,4) to (44,44) with a 26-pixel C.
// The name starts at x 56, 12 pixels past the circle, in a 24-pixel font across the remaining 144
// pixels.
QPixmap makerLogo(QSize size) {
  QPixmap logo(size);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0, 0, 128));
  painter.setPen(Qt::NoPen);
  const int mark = size.height() - 8;
  painter.drawEllipse(QRect(4, 4, mark, mark));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(mark * 2 / 3);
  painter.setFont(font);
  painter.drawText(QRect(4, 4, mark, mark), Qt::AlignCenter, QStringLiteral("C"));
  painter.setPen(QColor(0, 0, 128));
  font.setPixelSize(size.height() / 2);
  painter.setFont(font);
  painter.drawText(QRect(mark + 16, 0, size.width() - mark - 16, size.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Corvane Software"));
  return logo;
}
}  // namespace

TformAbout::TformAbout(QWidget* owner) : TForm(owner), ui(new Ui::TformAbout) {
  // Runs before the icon is loaded from :/kmMain, the resource it registers.
  initProductPictures();
  ui->setupUi(this);
  setFixedDialogFrame(*this, 441, 429);
  ui->Image1->setPixmap(QPixmap(QStringLiteral(":/kmMain/keymira.png")));
  // Drawn at the label's size, which setupUi has set by this point.
  ui->Image2->setPixmap(makerLogo(ui->Image2->size()));
  ui->TMSFMXHTMLText1->SetHTMLText(AboutBoxHtml());
  connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
  connect(ui->TMSFMXHTMLText1, &TTMSFMXHTMLText::AnchorClick, this,
          guarded([this](const QString& anchor) { TMSFMXHTMLText1AnchorClick(anchor); }));
  FormCreate();
}

TformAbout::~TformAbout() = default;

void TformAbout::FormCreate() {
  ui->lblVersion->setText(QStringLiteral("(version: 1.1.1.205)"));
}

void TformAbout::Button1Click() {
  close();
}

void TformAbout::TMSFMXHTMLText1AnchorClick(const QString& AAnchor) {
  OpenCommand(AAnchor);
}
